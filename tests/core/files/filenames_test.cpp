// File names read from the system's bytes and written back: every byte string comes back exactly.
#include "files/filenames.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

// The bytes that do not stand in the name as text, in order.
QByteArray standInBytesOf(const QString &name)
{
    QByteArray bytes;
    forEachPartOfName(name, [](QStringView) {}, [&bytes](uchar byte) { bytes += char(byte); });
    return bytes;
}

TEST(FileNames, EveryNameComesBackAsTheBytesItWasReadFrom)
{
    const struct
    {
        const char *what;
        QByteArray bytes;
        QByteArray standIns; // the bytes that are no UTF-8
    } cases[] = {
        {"ASCII", "scan 01.pdf", ""},
        {"UTF-8", "\xe8\xa6\x8b\xe7\xa9\x8d\xe6\x9b\xb8.pdf", ""},                          // 見積書.pdf
        // 見積書.pdf: CF 8F, the second half of 積 and the first of 書, happen to be UTF-8 for U+03CF.
        {"Shift_JIS", "\x8c\xa9\x90\xcf\x8f\x91.pdf", "\x8c\xa9\x90\x91"},
        {"Latin-1", "caf\xe9 cr\xe8me.pdf", "\xe9\xe8"},
        {"a lone byte", "a\xff.pdf", "\xff"},
        {"a character cut short", "\xe6\x97.pdf", "\xe6\x97"},
        {"an overlong slash", "\xc0\xaf.pdf", "\xc0\xaf"},
        {"an encoded surrogate", "\xed\xa0\x80.pdf", "\xed\xa0\x80"},
        // U+10080: its low half is U+DC80, which stands for byte 0x80 only when alone.
        {"beyond the basic plane", "\xf0\x90\x82\x80\x80.pdf", "\x80"},
        {"a backslash", "a\\b.pdf", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = nameFromBytes(c.bytes);
        EXPECT_EQ(bytesOfName(name), c.bytes);
        EXPECT_EQ(standInBytesOf(name), c.standIns);
        EXPECT_EQ(holdsStandInBytes(name), !c.standIns.isEmpty());
        if (c.standIns.isEmpty()) {
            EXPECT_EQ(name, QString::fromUtf8(c.bytes)) << "UTF-8 is read as Qt reads it";
        }
    }
}

TEST(FileNames, EveryPairOfBytesComesBackExactly)
{
    for (int first = 1; first < 256; ++first) {
        for (int second = 1; second < 256; ++second) {
            const QByteArray bytes{char(first), char(second)};
            ASSERT_EQ(bytesOfName(nameFromBytes(bytes)), bytes) << first << ' ' << second;
        }
    }
}

} // namespace
