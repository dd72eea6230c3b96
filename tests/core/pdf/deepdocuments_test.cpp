// Documents chained or nested far deeper than usual, as a producer may write them: walked with
// lists of their own, where a walk calling itself once a level overflowed the stack.
#include "pdf/pdfcheck.h"
#include "pdf/restoration.h"
#include "testfiles.h"
#include "testpdfs.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tarvelo;

namespace {

// Each shape is checked as a source is, and carried over whole onto pages of its own (as onto
// Ghostscript's), which copies every object a page or the catalog leads to.
TEST(DeepDocuments, AreCheckedAndCarriedOverWhole)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the deep documents are made by a Python script";
#endif
    const struct
    {
        const char *shape;
        int count;
    } cases[] = {
        {"deep-page-tree", 100000},  {"annotation-chain", 100000}, {"deep-field-tree", 100000},
        {"deep-names-tree", 100000}, {"nested-bookmarks", 100000}, {"nested-forms", 100000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shape);
        testfiles::ScratchDir dir;
        const QString source = dir.filePath(QStringLiteral("source.pdf"));
        testpdfs::makeDeepPdf(source, QLatin1StringView(c.shape), c.count);
        ASSERT_TRUE(QFile::copy(source, dir.filePath(QStringLiteral("pages.pdf"))));

        const PdfCheck check = checkSourcePdf(source);
        const Restoration restoration = restoreReaderFeatures(source, dir.filePath(QStringLiteral("pages.pdf")),
                                                              dir.filePath(QStringLiteral("result.pdf")));

        EXPECT_EQ(check.problem, PdfProblem::None);
        EXPECT_EQ(check.pageCount, 1);
        EXPECT_EQ(restoration.result, RestoreResult::Restored) << restoration.error;
    }
}

} // namespace
