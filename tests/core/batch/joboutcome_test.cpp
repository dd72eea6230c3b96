// The names of job outcomes: scripts match on the keywords, the window shows the texts.
#include "batch/joboutcome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

using namespace tarvelo;

// 元のまま stands for both ways of finding that a file cannot shrink enough: a run that saved too
// little, and a run not made since none could save enough; the tooltip tells them apart.
TEST(JobOutcomeNames, EveryReasonHasItsOwnKeywordAndText)
{
    EXPECT_EQ(reasonText(JobReason::NothingToGain), reasonText(JobReason::NotSmaller));
    EXPECT_NE(reasonExplanation(JobReason::NothingToGain), reasonExplanation(JobReason::NotSmaller));
    QSet<QString> keywords;
    QSet<QString> texts;
    for (int value = int(JobReason::None) + 1; value <= int(JobReason::InternalError); ++value) {
        const auto reason = JobReason(value);
        const QString keyword = reasonKeyword(reason);
        EXPECT_TRUE(keyword.contains(QRegularExpression(QStringLiteral("^[a-z]+(-[a-z]+)*$")))) << value;
        EXPECT_FALSE(reasonText(reason).isEmpty()) << value;
        keywords.insert(keyword);
        texts.insert(reasonText(reason));
    }
    const int reasons = int(JobReason::InternalError);
    EXPECT_EQ(keywords.size(), reasons);
    EXPECT_EQ(texts.size(), reasons - 1);
    EXPECT_TRUE(reasonKeyword(JobReason::None).isEmpty());
    EXPECT_EQ(reasonKeyword(JobReason::NeedsPassword), QStringLiteral("password"));
    EXPECT_EQ(reasonText(JobReason::NeedsPassword), QStringLiteral("パスワード付"));
}

TEST(JobOutcomeNames, StatusWordsAreStable)
{
    EXPECT_EQ(statusWord(JobStatus::Replaced), QStringLiteral("replaced"));
    EXPECT_EQ(statusWord(JobStatus::KeptAsItWas), QStringLiteral("kept"));
    EXPECT_EQ(statusWord(JobStatus::Failed), QStringLiteral("failed"));
    EXPECT_EQ(statusWord(JobStatus::Cancelled), QStringLiteral("stopped"));
}

// Scripts learn the keywords from the README: each language's result table (README.md in English,
// README.ja.md in Japanese) pairs each window text with its keyword on one row.
TEST(JobOutcomeNames, TheReadmeTablesPairEveryTextWithItsKeyword)
{
    for (const char *path : {TARVELO_README, TARVELO_README_JA}) {
        QFile readme(QString::fromUtf8(path));
        ASSERT_TRUE(readme.open(QIODevice::ReadOnly)) << path;
        const QString text = QString::fromUtf8(readme.readAll());
        for (int value = int(JobReason::None) + 1; value <= int(JobReason::InternalError); ++value) {
            const auto reason = JobReason(value);
            const QString row = QStringLiteral("| `%1` |").arg(reasonText(reason));
            const QString keyword = QStringLiteral("| `%1` |\n").arg(reasonKeyword(reason));
            const QRegularExpression pairedRow(QRegularExpression::escape(row) + QStringLiteral("[^\n]*")
                                               + QRegularExpression::escape(keyword));
            EXPECT_EQ(text.count(pairedRow), 1) << path << ": " << reasonKeyword(reason).toStdString();
        }
    }
}
