// Tests for the recursive PDF search of a dropped folder, on real folder trees.
#include "intake/foldersearch.h"

#include "files/filenames.h"

#include "testfiles.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvelo {
namespace {

// The default for the searches below, so that expected lists can be written down in a fixed order.
constexpr FolderSearchOptions sorted{.sortEntriesByName = true};

// A symbolic link; both paths are relative to the scratch folder.
struct Link {
    // The path is where the link is made, and the target is what it points to. The target may be
    // missing, which gives a dangling link.
    QString path;
    QString target;
};

class FolderSearchTest : public ::testing::Test
{
protected:
    void makeFiles(const QStringList &relativePaths) const
    {
        for (const QString &path : relativePaths)
            testfiles::writeFile(scratch.filePath(path));
    }

    void makeLinks(const QList<Link> &links) const
    {
        for (const Link &link : links) {
            const QString path = scratch.filePath(link.path);
            // The folder that is to hold the link may not exist yet, and QFile::link does not
            // create it.
            QDir().mkpath(QFileInfo(path).absolutePath());
            // A link that cannot be made is reported by its name, and the loop goes on with the
            // others.
            EXPECT_TRUE(QFile::link(scratch.filePath(link.target), path)) << link.path.toStdString();
        }
    }

    // The found paths with the scratch folder cut off their front, which keeps failure messages short.
    std::vector<std::string> search(const QString &relativeRoot, const FolderSearchOptions &options = sorted) const
    {
        const QString prefix = scratch.path() + u'/';
        std::vector<std::string> found;
        for (const FoundPdf &pdf : findPdfFiles(scratch.filePath(relativeRoot), options)) {
            const QString path = QDir::fromNativeSeparators(pdf.path); // Windows lists backslashes
            // A path outside the scratch folder is kept whole rather than cut, so it shows up as a
            // mismatch.
            found.push_back((path.startsWith(prefix) ? path.mid(prefix.size()) : path).toStdString());
        }
        return found;
    }

    // Each test has its own, which lets the cases use the same names, such as root, without
    // meeting one another's files.
    testfiles::ScratchDir scratch;
};

struct OrderCase {
    // Also used as part of the test's name, so it must be unique among the cases and consist of
    // letters and digits, without spaces.
    const char *name;
    QStringList files;
    std::vector<std::string> expected;
    // Windows' collator orders punctuation and numbers otherwise than ICU, as Explorer does; there
    // the expected order is that collator's own, which the quick order must give way to.
    bool platformCollatorDecides = false;
};

// Gives the written order, except on Windows for the marked cases, where the written list is
// sorted again by the collator. That sort compares whole paths instead of names within a folder,
// which comes to the same only because the files of the marked cases all lie directly in root. A
// case with subfolders should not be marked.
std::vector<std::string> expectedOrder(const OrderCase &orderCase)
{
#ifdef Q_OS_WIN
    if (orderCase.platformCollatorDecides) {
        const QLocale system;
        // This set-up decides what the search is measured against: language, numbers by value and
        // ignored letter case have to agree with the order the search uses, or the comparison
        // fails for reasons outside the search.
        QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<std::string> paths = orderCase.expected;
        std::stable_sort(paths.begin(), paths.end(), [&collator](const std::string &one, const std::string &other) {
            return collator.compare(QString::fromStdString(one), QString::fromStdString(other)) < 0;
        });
        return paths;
    }
#endif
    return orderCase.expected;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OrderCase. Without it, a failure would show the parameter as raw bytes.
void PrintTo(const OrderCase &orderCase, std::ostream *os)
{
    *os << orderCase.name;
}

class FolderSearchOrderTest : public FolderSearchTest, public ::testing::WithParamInterface<OrderCase>
{
};

TEST_P(FolderSearchOrderTest, ListsMatchingFilesInNameOrder)
{
    // The cases list their files in another order than the expected one, so a search that merely
    // returned them as created would not pass.
    makeFiles(GetParam().files);
    EXPECT_EQ(search("root"), expectedOrder(GetParam()));
}

// A folder's own files come first, then each subfolder with everything below it: s2/d.pdf,
// s2/x/c.pdf, and only then s10/a.pdf. Numbers compare by value, so scan010 stands between scan9
// and scan0011; at equal value the name with more zeros comes first, scan01 before scan1. A folder
// called x.pdf is entered, not listed, while a hidden file counts and a hidden folder is passed
// over.
const OrderCase orderCases[] = {
    {"FolderFilesBeforeSubfolders",
     {"root/2024/a.pdf", "root/b.pdf", "root/notes.txt", "root/C.PDF"},
     {"root/b.pdf", "root/C.PDF", "root/2024/a.pdf"}},
    {"NumbersByValue",
     {"root/scan10.pdf", "root/scan2.pdf", "root/scan1.pdf"},
     {"root/scan1.pdf", "root/scan2.pdf", "root/scan10.pdf"}},
    {"LetterCaseIgnored",
     {"root/c.pdf", "root/B.pdf", "root/a.pdf"},
     {"root/a.pdf", "root/B.pdf", "root/c.pdf"}},
    {"EachSubfolderCompleteBeforeTheNext",
     {"root/s10/a.pdf", "root/s2/x/c.pdf", "root/s2/d.pdf", "root/S1/e.pdf"},
     {"root/S1/e.pdf", "root/s2/d.pdf", "root/s2/x/c.pdf", "root/s10/a.pdf"}},
    {"SubfoldersStayWithTheirParent",
     {"root/b/2/s.pdf", "root/a/2/q.pdf", "root/b/t.pdf", "root/a/1/p.pdf", "root/b/1/r.pdf", "root/a/u.pdf",
      "root/b/1/deep/v.pdf"},
     {"root/a/u.pdf", "root/a/1/p.pdf", "root/a/2/q.pdf", "root/b/t.pdf", "root/b/1/r.pdf", "root/b/1/deep/v.pdf",
      "root/b/2/s.pdf"}},
    {"PdfNamesOutsideHiddenFolders",
     {"root/Report.PDF", "root/a.pdfx", "root/a.pdf.txt", "root/pdf", "root/.pdf", "root/.hidden.pdf",
      "root/x.pdf/inner.pdf", "root/.secret/s.pdf"},
     {"root/.hidden.pdf", "root/.pdf", "root/Report.PDF", "root/x.pdf/inner.pdf"}},
    {"NumbersByValueWhateverTheirZeros",
     {"root/scan010.pdf", "root/scan9.pdf", "root/scan0011.pdf", "root/scan1.pdf", "root/scan01.pdf"},
     {"root/scan01.pdf", "root/scan1.pdf", "root/scan9.pdf", "root/scan010.pdf", "root/scan0011.pdf"}},
    {"ANumberDecidesBeforeWhatFollowsIt",
     {"root/a10a.pdf", "root/a2z.pdf", "root/a2.pdf", "root/a2-b.pdf", "root/a2b10.pdf", "root/a2b9.pdf"},
     {"root/a2-b.pdf", "root/a2.pdf", "root/a2b9.pdf", "root/a2b10.pdf", "root/a2z.pdf", "root/a10a.pdf"},
     true},
    {"PunctuationThenNumbersThenLetters",
     {"root/reportb.pdf", "root/report1.pdf", "root/Report-b.pdf", "root/report_b.pdf", "root/report b.pdf"},
     {"root/report b.pdf", "root/report_b.pdf", "root/Report-b.pdf", "root/report1.pdf", "root/reportb.pdf"},
     true},
    // Beyond plain ASCII the quick order gives way to the collator's.
    {"AccentedNamesBesideTheirBaseLetter",
     {"root/f.pdf", "root/\u00E9.pdf", "root/e.pdf"},
     {"root/e.pdf", "root/\u00E9.pdf", "root/f.pdf"}},
    {"JapaneseNamesAfterLatinOnes",
     {"root/\u898B\u7A4D.pdf", "root/b.pdf", "root/a2.pdf", "root/a10.pdf"},
     {"root/a2.pdf", "root/a10.pdf", "root/b.pdf", "root/\u898B\u7A4D.pdf"}},
};

// The case name replaces the running number in the test name, so a single case can be picked out
// by a filter.
INSTANTIATE_TEST_SUITE_P(Trees, FolderSearchOrderTest, ::testing::ValuesIn(orderCases),
                         [](const auto &info) { return info.param.name; });

struct LinkCase {
    const char *name;
    // Given per case because the search may itself start at a link, as it does with alias.
    QString root;
    QStringList files;
    QList<Link> links;
    std::vector<std::string> expected;
};

void PrintTo(const LinkCase &linkCase, std::ostream *os)
{
    *os << linkCase.name;
}

class FolderSearchLinkTest : public FolderSearchTest, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P(FolderSearchLinkTest, FollowsOnlyLinksThatCannotLoop)
{
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    // The files come first so that the targets exist when the links are made, apart from those a
    // case leaves missing on purpose.
    makeFiles(GetParam().files);
    makeLinks(GetParam().links);
    EXPECT_EQ(search(GetParam().root), GetParam().expected);
}

// In the case of the outside folders linked to each other, root/toA leads to a.pdf and on through
// toB to b.pdf. There toA would return to a folder already on the way and home would lead to the
// root, so both are left and two files remain. The link root/up points to the folder holding the
// root, so it is not entered at all and outside/o.pdf stays unlisted. root2 shares its first
// letters with root but is a folder beside it, so a comparison of path beginnings has to respect
// the separator.
const LinkCase linkCases[] = {
    {"LinksWithinTheTreeAreNotFollowed", "root",
     {"root/r.pdf", "root/a/a.pdf", "root/b/b.pdf"},
     {{"root/a/self", "root/a"}, {"root/a/top", "root"}, {"root/a/toB", "root/b"}, {"root/b/toA", "root/a"}},
     {"root/r.pdf", "root/a/a.pdf", "root/b/b.pdf"}},
    {"LinkToAFolderHoldingTheRootIsNotFollowed", "root",
     {"root/r.pdf", "outside/o.pdf"},
     {{"root/up", "."}},
     {"root/r.pdf"}},
    {"OutsideFolderIsListedThroughTheLink", "root",
     {"root/r.pdf", "outside/o.pdf", "outside/deep/d.pdf"},
     {{"root/ext", "outside"}},
     {"root/r.pdf", "root/ext/o.pdf", "root/ext/deep/d.pdf"}},
    {"OutsideFoldersLinkedToEachOtherStopBeforeRepeating", "root",
     {"outside/a/a.pdf", "outside/b/b.pdf"},
     {{"root/toA", "outside/a"}, {"outside/a/toB", "outside/b"}, {"outside/b/toA", "outside/a"},
      {"outside/b/home", "root"}},
     {"root/toA/a.pdf", "root/toA/toB/b.pdf"}},
    {"FolderNamedLikeTheRootWithASuffixIsOutsideIt", "root",
     {"root/r.pdf", "root2/n.pdf"},
     {{"root/near", "root2"}},
     {"root/r.pdf", "root/near/n.pdf"}},
    {"RootGivenThroughALinkKeepsItsText", "alias",
     {"root/r.pdf"},
     {{"alias", "root"}, {"root/back", "root"}},
     {"alias/r.pdf"}},
    {"LinksToFilesAreFilesEvenWhenDangling", "root",
     {"root/real.pdf"},
     {{"root/gone.pdf", "missing.pdf"}, {"root/gonedir", "missing"}, {"root/alias.pdf", "root/real.pdf"}},
     {"root/alias.pdf", "root/gone.pdf", "root/real.pdf"}},
};

INSTANTIATE_TEST_SUITE_P(Trees, FolderSearchLinkTest, ::testing::ValuesIn(linkCases),
                         [](const auto &info) { return info.param.name; });

// Sizes come from the listing, and a folder of many files has them read in parallel: each size
// must still land on its own file.
TEST_F(FolderSearchTest, EachFileCarriesItsOwnSize)
{
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    // File number i is i bytes long, so no two of the scans share a size and any mix-up between
    // them shows. scan0.pdf is empty and must be reported with 0, which is different from the -1
    // of an unknown size.
    constexpr int fileCount = 1500;
    std::map<std::string, qint64> expected;
    for (int i = 0; i < fileCount; ++i) {
        const QString name = QStringLiteral("root/scan%1.pdf").arg(i);
        testfiles::writeFile(scratch.filePath(name), QByteArray(i, 'x'));
        expected[name.toStdString()] = i;
    }
    makeLinks({{"root/alias.pdf", "root/scan7.pdf"}, {"root/gone.pdf", "missing.pdf"}});
    // A link to a file carries the size of its target, here the 7 bytes of scan7.pdf, and not the
    // length of the link itself.
    expected["root/alias.pdf"] = 7;
    // A link without a target is still listed, with -1 in place of a size.
    expected["root/gone.pdf"] = -1;

    std::map<std::string, qint64> found;
    // Collecting into a map leaves the order out of this test, while comparing whole maps also
    // catches files that are missing or extra.
    for (const FoundPdf &pdf : findPdfFiles(scratch.filePath("root"), sorted))
        found[QDir(scratch.path()).relativeFilePath(pdf.path).toStdString()] = pdf.size;
    EXPECT_EQ(found, expected);
}

TEST_F(FolderSearchTest, UnsortedSearchKeepsTheListingOrder)
{
    makeFiles({"root/k.pdf", "root/b.pdf", "root/x.pdf", "root/a.pdf", "root/q.pdf", "root/sub/s.pdf"});
    std::vector<std::string> expected;
    // The order of an unsorted listing is up to the file system and cannot be written down, so it
    // is read from the same folder with Qt's own unsorted listing.
    for (const QString &name : QDir(scratch.filePath("root")).entryList({"*.pdf"}, QDir::Files, QDir::Unsorted))
        expected.push_back("root/" + name.toStdString());
    // Even without sorting, the files of a folder come before those of its subfolders. The single
    // file in sub keeps this part of the order certain.
    expected.push_back("root/sub/s.pdf");

    EXPECT_EQ(search("root", {.sortEntriesByName = false}), expected);
}

TEST_F(FolderSearchTest, PathsStartWithTheFolderTextAsGiven)
{
    makeFiles({"root/a.pdf"});
    // The slash at the end must not be doubled when the file name is added.
    EXPECT_EQ(search("root/"), std::vector<std::string>{"root/a.pdf"});
    // The detour through the parent folder stays in the result: the text of the root is not
    // normalised, so a caller finds again what it passed in.
    EXPECT_EQ(search("root/../root"), std::vector<std::string>{"root/../root/a.pdf"});
}

TEST_F(FolderSearchTest, RootThatIsNoFolderGivesNothing)
{
    makeFiles({"file.pdf"});
    EXPECT_TRUE(search("missing").empty());
    // The root exists here and is even a PDF, but only a folder is searched, so the file is not
    // returned as its own result.
    EXPECT_TRUE(search("file.pdf").empty());
}

#ifndef Q_OS_WIN
// Names from a Windows zip archive are Shift_JIS: each file is found under its exact bytes, with
// its size, in a folder so named too, and a link so named is still known for one.
TEST_F(FolderSearchTest, NamesThatAreNoUtf8AreFoundUnderTheirExactBytes)
{
    // The paths are put together as bytes from here on, because these names are not valid UTF-8
    // and an ordinary conversion to QString and back could change them.
    const QByteArray root = QFile::encodeName(scratch.filePath("root"));
    const QByteArray folder = root + "/\x93\xfa\x96\x7b";                   // 日本
    ASSERT_TRUE(QDir().mkpath(scratch.filePath("root")));
    // The system call takes the bytes as they are, which the QString interface of QDir does not
    // offer. The same holds for symlink below.
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    testfiles::writeFileAt(root + "/caf\xe9.pdf", "12345");                  // Latin-1
    testfiles::writeFileAt(folder + "/\x8c\xa9\x90\xcf\x8f\x91.pdf", "123"); // 見積書.pdf
    // A link back to the root under such a name would lead the search round for ever.
    ASSERT_EQ(::symlink(root.constData(), (folder + "/\x96\xdf\x82\xe9").constData()), 0);

    // The keys are bytes too: bytesOfName has to undo what nameFromBytes did for the root, so a
    // name altered on the way through the search would not match. The sizes, 5 and 3, show that
    // each file was also reached under its name.
    std::map<QByteArray, qint64> found;
    for (const FoundPdf &pdf : findPdfFiles(nameFromBytes(root), sorted))
        found[bytesOfName(pdf.path)] = pdf.size;

    EXPECT_EQ(found, (std::map<QByteArray, qint64>{{root + "/caf\xe9.pdf", 5},
                                                  {folder + "/\x8c\xa9\x90\xcf\x8f\x91.pdf", 3}}));
}
#endif

TEST_F(FolderSearchTest, UnreadableFolderIsPassedOver)
{
    makeFiles({"root/a.pdf", "root/locked/l.pdf", "root/z/z.pdf"});
    const QString locked = scratch.filePath("root/locked");
    // An empty set takes away every permission, including the owner's right to list the folder.
    QFile::setPermissions(locked, {});
    // The guard runs however the test ends, also after the skip below, and before the scratch
    // folder is destroyed with the fixture. Left locked, the folder could not be emptied for
    // removal.
    const auto unlock = qScopeGuard(
        [&] { QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    // An account such as root can list the folder regardless of its permissions. The file in it
    // would then rightly be found, and the expectation below would not apply.
    if (!QDir(locked).entryList(QDir::Files).isEmpty())
        GTEST_SKIP() << "permissions do not stop listing here (running as root?)";

    // z sorts after locked, so its file shows that the search goes on with the next folder instead
    // of ending at the one it cannot read.
    EXPECT_EQ(search("root"), (std::vector<std::string>{"root/a.pdf", "root/z/z.pdf"}));
}

} // namespace
} // namespace tarvelo
