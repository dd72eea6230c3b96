// The size text: rounding to whole kilobytes, grouping, and the unreadable-size mark.
#include "list/sizetext.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

struct SizeCase
{
    qint64 bytes;
    const char *text;
};

// googletest finds this through argument-dependent lookup, so a failing case names its size in
// bytes instead of dumping the struct's raw memory.
void PrintTo(const SizeCase &sizeCase, std::ostream *out)
{
    *out << sizeCase.bytes << " bytes";
}

class SizeTextTest : public ::testing::TestWithParam<SizeCase> {};

// Exact halves tell the rounding rules apart: 2560 / 1024 is 2.5 and must give 3, where rounding
// halves to even would give 2. The step into four digits is tested from both sides: 1023487 is 999
// * 1024 + 511 and stays 999, and one byte more makes 999.5, hence 1,000.
TEST_P(SizeTextTest, RoundsHalvesAwayFromZeroAndGroupsByThrees)
{
    EXPECT_EQ(formatSizeText(GetParam().bytes, u',').toStdString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, SizeTextTest,
                         ::testing::Values(SizeCase{0, "0KB"}, SizeCase{1, "0KB"}, SizeCase{511, "0KB"},
                                           SizeCase{512, "1KB"}, SizeCase{1536, "2KB"}, SizeCase{2560, "3KB"},
                                           SizeCase{1048575, "1,024KB"}, SizeCase{1048576, "1,024KB"},
                                           SizeCase{1023487, "999KB"}, SizeCase{1023488, "1,000KB"},
                                           SizeCase{1073741824, "1,048,576KB"},
                                           // 2^53 - 1 bytes: the largest size a double holds exactly
                                           SizeCase{9007199254740991, "8,796,093,022,208KB"}));

TEST(SizeText, UsesTheGivenSeparator)
{
    EXPECT_EQ(formatSizeText(1048576, u'.'), QStringLiteral("1.024KB"));
    // A separator outside ASCII has to come through as the same single UTF-16 unit.
    EXPECT_EQ(formatSizeText(1048576, QChar(0x202F)), QString::fromUtf16(u"1\u202F024KB"));
}

TEST(SizeText, UnreadableSizeShowsAMarkNotANegativeNumber)
{
    const QString text = formatSizeText(-1, u',');
    // Equality with the mark alone also rules out a "KB" after it.
    EXPECT_EQ(text, QString(QChar(unknownSizeMark)));
    EXPECT_FALSE(text.contains(u'-'));
}

TEST(SizeText, SeparatorComesFromTheLocaleWithCommaAsFallback)
{
    EXPECT_EQ(thousandsSeparatorOf(QLocale(QLocale::Japanese, QLocale::Japan)), QChar(u','));
    EXPECT_EQ(thousandsSeparatorOf(QLocale(QLocale::German, QLocale::Germany)), QChar(u'.'));
    QLocale withoutGrouping = QLocale::c();
    // A locale told to omit grouping must still yield a comma, so that sizes stay grouped.
    withoutGrouping.setNumberOptions(QLocale::OmitGroupSeparator);
    EXPECT_EQ(thousandsSeparatorOf(withoutGrouping), QChar(u','));
}

} // namespace
