// The recursive search of a dropped folder for PDF files.
#include "intake/foldersearch.h"

#include "files/filenames.h"
#include "files/pathrules.h"
#include "files/sourcefolder.h"

#include <QCollator>
#include <QDir>
#include <QLocale>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#ifdef Q_OS_WIN
#include <QDirIterator>
#include <QFileInfo>
#else
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvelo {

namespace {

// The folder's path as the start of its entries' paths.
QString folderPrefix(const QString &folder)
{
    const bool endsWithSeparator =
        folder.endsWith(u'/') || (QDir::separator() == u'\\' && folder.endsWith(u'\\'));
    return endsWithSeparator ? folder : folder + u'/';
}

// prefix followed by name, in a string of just their size: QString's + and % copy prefix and then
// grow the copy to take name, twice the work for every path of a large drop.
QString concatenated(const QString &prefix, const QString &name)
{
    QString path(prefix.size() + name.size(), Qt::Uninitialized);
    std::copy(name.cbegin(), name.cend(), std::copy(prefix.cbegin(), prefix.cend(), path.begin()));
    return path;
}

QString joinedPath(const QString &folder, const QString &name)
{
    return concatenated(folderPrefix(folder), name);
}

// Whether path is folder or lies below it, judged by whole path components.
bool isSameOrInside(const QString &path, const QString &folder)
{
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path == folder || path.startsWith(prefix);
}

// A listed PDF file with the size read while listing its folder.
struct PdfEntry {
    QString name;
    qint64 size;
};

const QString &nameOf(const QString &name)
{
    return name;
}

const QString &nameOf(const PdfEntry &entry)
{
    return entry.name;
}

// Sorts entries by their keys (keys[i] for entries[i]); names with equal keys fall back to code
// points, so the order does not depend on the listing. Positions are sorted, not the entries.
template <typename Entry, typename Key>
void sortByKeys(QList<Entry> &entries, const std::vector<Key> &keys)
{
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int byKey = keys[size_t(a)].compare(keys[size_t(b)]);
        return byKey != 0 ? byKey < 0 : nameOf(entries[a]) < nameOf(entries[b]);
    });
    QList<Entry> sorted;
    sorted.reserve(entries.size());
    for (const qsizetype position : order)
        sorted.append(std::move(entries[position]));
    entries = std::move(sorted);
}

// The collator's order of the ASCII characters that are neither digits nor letters.
constexpr std::u16string_view punctuationOrder = u" _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";
constexpr char16_t numberRank = punctuationOrder.size() + 1;
constexpr char16_t firstLetterRank = numberRank + 1;
constexpr char16_t firstOtherRank = firstLetterRank + 26;

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

constexpr char16_t rankOf(char16_t code)
{
    if (code >= u'a' && code <= u'z')
        return firstLetterRank + (code - u'a');
    if (code >= u'A' && code <= u'Z')
        return firstLetterRank + (code - u'A');
    const std::size_t punctuation = punctuationOrder.find(code);
    if (punctuation != std::u16string_view::npos)
        return char16_t(1 + punctuation);
    return char16_t(std::min(firstOtherRank + code, 0xFFFF));
}

// Looked up rather than searched for: every character of every listed name has its rank taken.
constexpr auto asciiRanks = [] {
    std::array<char16_t, 128> ranks{};
    for (char16_t code = 0; code < ranks.size(); ++code)
        ranks[code] = rankOf(code);
    return ranks;
}();

char16_t plainRank(QChar c)
{
    const char16_t code = c.unicode();
    return code < asciiRanks.size() ? asciiRanks[code] : rankOf(code);
}

// ICU reads at most this many digits as one number; a longer run is left to the collator.
constexpr qsizetype longestCollatedNumber = 254;

// The run of ASCII digits that starts at index in name; empty when there is none.
QStringView digitRunAt(QStringView name, qsizetype index)
{
    qsizetype end = index;
    while (end < name.size() && isAsciiDigit(name[end]))
        ++end;
    return name.sliced(index, end - index);
}

// Appends name's key in the plain order, the collator's order for plain ASCII names: punctuation,
// then numbers by value, then letters without case. Other characters follow by code point; where
// that differs from the collator, the check after sorting notices. Each of the key's units is
// written as two bytes, high first, so that keys compare as memcmp() compares bytes, several times
// faster than char16_t units one at a time.
void appendPlainOrderKey(QStringView name, std::string &keys)
{
    // A character gives at most three units: a number of one digit.
    const size_t start = keys.size();
    keys.resize(start + 6 * size_t(name.size()));
    char *out = keys.data() + start;
    const auto put = [&out](char16_t unit) {
        *out++ = char(unit >> 8);
        *out++ = char(unit & 0xFF);
    };
    for (qsizetype i = 0; i < name.size();) {
        if (!isAsciiDigit(name[i])) {
            put(plainRank(name[i++]));
            continue;
        }
        while (i < name.size() && name[i] == u'0')
            ++i;
        const QStringView digits = digitRunAt(name, i);
        // The count of significant digits goes first, so a longer number is the larger one.
        put(numberRank);
        put(char16_t(digits.size()));
        for (const QChar digit : digits)
            put(digit.unicode());
        i += digits.size();
    }
    keys.resize(size_t(out - keys.data()));
}

// The plain order's keys of the entries' names, kept in one buffer: a key of its own for each
// name cost an allocation, and more than the sort itself.
template <typename Entry>
void sortInPlainOrder(QList<Entry> &entries)
{
    std::string buffer;
    std::vector<size_t> ends;
    ends.reserve(size_t(entries.size()));
    for (const Entry &entry : std::as_const(entries)) {
        appendPlainOrderKey(nameOf(entry), buffer);
        ends.push_back(buffer.size());
    }
    std::vector<std::string_view> keys;
    keys.reserve(ends.size());
    for (size_t i = 0; i < ends.size(); ++i) {
        const size_t start = i == 0 ? 0 : ends[i - 1];
        keys.push_back(std::string_view(buffer).substr(start, ends[i] - start));
    }
    sortByKeys(entries, keys);
}

// Whether the number a is less than the number b, both runs of digits: fewer significant digits
// first, then digit by digit.
bool isSmallerNumber(QStringView a, QStringView b)
{
    const auto significant = [](QStringView digits) {
        qsizetype zeros = 0;
        while (zeros < digits.size() && digits[zeros] == u'0')
            ++zeros;
        return digits.sliced(zeros);
    };
    a = significant(a);
    b = significant(b);
    return a.size() != b.size() ? a.size() < b.size() : a.compare(b) < 0;
}

// Where two names first differ, or the start of the run of digits they differ in: a number counts
// whole, so what they share ends before it.
qsizetype sharedTextEnd(QStringView a, QStringView b)
{
    qsizetype end = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    while (end > 0 && isAsciiDigit(a[end - 1]))
        --end;
    return end;
}

// True when before comes first for a number: the names are the same up to a run of digits in each,
// and before's number is the smaller. A collator that compares numbers by value orders such a pair
// the same way whatever its language, since no language's rules join a digit to the text before it.
bool isBeforeByNumber(QStringView before, QStringView after)
{
    const qsizetype runStart = sharedTextEnd(before, after);
    const QStringView beforeNumber = digitRunAt(before, runStart);
    const QStringView afterNumber = digitRunAt(after, runStart);
    const bool collatedWhole = std::max(beforeNumber.size(), afterNumber.size()) <= longestCollatedNumber;
    return !beforeNumber.isEmpty() && !afterNumber.isEmpty() && collatedWhole
        && isSmallerNumber(beforeNumber, afterNumber);
}

// Names sorted as a person expects them: letter case ignored, runs of digits by value.
class NameOrder
{
public:
    NameOrder()
    {
        // The C locale has no collation rules (Qt would compare code points), so English stands in.
        const QLocale system;
        m_collator.setLocale(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
        m_collator.setNumericMode(true);
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Not so where Qt's collator has no numeric mode; there every pair is compared.
        m_comparesNumbersByValue = m_collator.compare(u"2", u"10") < 0;
    }

    template <typename Entry>
    void sort(QList<Entry> &entries) const
    {
        // The plain order usually agrees with the collator; checking each pair of neighbours
        // proves it at a fraction of the cost of collation keys.
        sortInPlainOrder(entries);
        if (!isInCollationOrder(entries))
            sortByCollator(entries);
    }

private:
    template <typename Entry>
    void sortByCollator(QList<Entry> &entries) const
    {
#ifdef Q_OS_WIN
        // The sort keys of Windows' collation (LCMapStringEx) do not order names as its comparison
        // does (Wine's put a2z before a2b9), and the comparison is what the order is checked by.
        std::stable_sort(entries.begin(), entries.end(), [this](const Entry &one, const Entry &other) {
            const int order = m_collator.compare(nameOf(one), nameOf(other));
            return order != 0 ? order < 0 : nameOf(one) < nameOf(other);
        });
#else
        sortByKeys(entries, collationKeys(entries));
#endif
    }

    template <typename Entry>
    std::vector<QCollatorSortKey> collationKeys(const QList<Entry> &entries) const
    {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(entries.size()));
        for (const Entry &entry : entries)
            keys.push_back(m_collator.sortKey(nameOf(entry)));
        return keys;
    }

    template <typename Entry>
    bool isInCollationOrder(const QList<Entry> &entries) const
    {
        for (qsizetype i = 1; i < entries.size(); ++i) {
            const QString &before = nameOf(entries[i - 1]);
            const QString &after = nameOf(entries[i]);
            // A scanner's folder is such pairs throughout, and the collator's comparison of
            // numbers was most of the time its listing took.
            if (m_comparesNumbersByValue && isBeforeByNumber(before, after))
                continue;
            const int order = m_collator.compare(before, after);
            if (order > 0 || (order == 0 && !(before < after)))
                return false;
        }
        return true;
    }

    QCollator m_collator;
    bool m_comparesNumbersByValue;
};

// A collator must not be used by two threads at once, so each concurrent sort borrows one of
// its own; returned ones wait for the next sort, since making a collator is not cheap.
class NameOrders
{
public:
    class Lease
    {
    public:
        Lease(NameOrders &owner, std::unique_ptr<NameOrder> order) : m_owner(owner), m_order(std::move(order)) {}
        ~Lease() { m_owner.giveBack(std::move(m_order)); }
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        const NameOrder *operator->() const { return m_order.get(); }

    private:
        NameOrders &m_owner;
        std::unique_ptr<NameOrder> m_order;
    };

    Lease lease()
    {
        const QMutexLocker locker(&m_mutex);
        if (m_idle.empty())
            return {*this, std::make_unique<NameOrder>()};
        std::unique_ptr<NameOrder> order = std::move(m_idle.back());
        m_idle.pop_back();
        return {*this, std::move(order)};
    }

private:
    void giveBack(std::unique_ptr<NameOrder> order)
    {
        const QMutexLocker locker(&m_mutex);
        m_idle.push_back(std::move(order));
    }

    QMutex m_mutex;
    std::vector<std::unique_ptr<NameOrder>> m_idle;
};

// A folder still to be searched, with the anchors of the descent that reached it.
struct Descent {
    QString path;
    QStringList anchors;
};

struct FolderEntries {
    QList<PdfEntry> pdfs;
    QStringList subfolderNames;
};

// What one folder holds: its PDF files in order, and the subfolders to search next.
struct SearchedFolder {
    QList<FoundPdf> pdfs;
    QList<Descent> descents;
};

class PdfSearch
{
public:
    explicit PdfSearch(const FolderSearchOptions &options) : m_sortEntries(options.sortEntriesByName) {}

    QList<FoundPdf> run(const QString &root)
    {
        if (!isFolderAt(root))
            return {};
        const std::vector<FolderNode> tree = listTree({root, {comparedCanonicalPath(root)}});
        QList<FoundPdf> found;
        found.reserve(std::accumulate(tree.begin(), tree.end(), qsizetype(0),
                                      [](qsizetype count, const FolderNode &node) { return count + node.pdfs.size(); }));
        appendDepthFirst(tree, 0, found);
        return found;
    }

private:
    struct FolderNode {
        QList<FoundPdf> pdfs;
        size_t firstChild = 0;
        size_t childCount = 0;
    };

    static QString comparedCanonicalPath(const QString &path)
    {
        return comparedPathForm(canonicalPathOf(path), platformPathCase());
    }

    // The tree is listed a level at a time, the folders of a level concurrently: listings and
    // stat() calls wait on the disk or, for a network share, on the server. A level's folders
    // are nodes in a row, each knowing where its children's row begins.
    std::vector<FolderNode> listTree(const Descent &root)
    {
        std::vector<FolderNode> tree(1);
        QList<Descent> level{root};
        size_t levelStart = 0;
        while (!level.isEmpty()) {
            QList<SearchedFolder> searched = QtConcurrent::blockingMapped(
                &m_threads, level, [this](const Descent &descent) { return searchFolder(descent); });
            QList<Descent> nextLevel;
            for (qsizetype i = 0; i < searched.size(); ++i) {
                FolderNode &node = tree[levelStart + size_t(i)];
                node.pdfs = std::move(searched[i].pdfs);
                node.firstChild = tree.size() + size_t(nextLevel.size());
                node.childCount = size_t(searched[i].descents.size());
                nextLevel.append(std::move(searched[i].descents));
            }
            levelStart = tree.size();
            tree.resize(tree.size() + size_t(nextLevel.size()));
            level = std::move(nextLevel);
        }
        return tree;
    }

    // A folder's own files first, then each subfolder completely, in entry order.
    static void appendDepthFirst(const std::vector<FolderNode> &tree, size_t index, QList<FoundPdf> &found)
    {
        const FolderNode &node = tree[index];
        found.append(node.pdfs);
        for (size_t child = node.firstChild; child < node.firstChild + node.childCount; ++child)
            appendDepthFirst(tree, child, found);
    }

    SearchedFolder searchFolder(const Descent &descent)
    {
        FolderEntries entries = listFolder(descent.path);
        if (m_sortEntries) {
            const NameOrders::Lease order = m_nameOrders.lease();
            order->sort(entries.pdfs);
            order->sort(entries.subfolderNames);
        }
        SearchedFolder searched;
        searched.pdfs.reserve(entries.pdfs.size());
        const QString prefix = folderPrefix(descent.path);
        for (const PdfEntry &pdf : std::as_const(entries.pdfs))
            // Listed as the system spells paths: a dropped folder's files as Explorer would show them.
            searched.pdfs.append({QDir::toNativeSeparators(concatenated(prefix, pdf.name)), pdf.size});
        searched.descents = descentsBelow(descent, entries.subfolderNames);
        return searched;
    }

    // The subfolders to enter, in order: every real folder, and each linked one whose target
    // cannot lead back into the descent.
    static QList<Descent> descentsBelow(const Descent &descent, const QStringList &subfolderNames)
    {
        QList<Descent> descents;
        for (const QString &name : subfolderNames) {
            const QString path = joinedPath(descent.path, name);
            if (!isLinkAt(path)) {
                descents.append({path, descent.anchors});
                continue;
            }
            const QString target = comparedCanonicalPath(path);
            if (!target.isEmpty() && !overlapsAnchor(target, descent.anchors))
                descents.append({path, descent.anchors + QStringList{target}});
        }
        return descents;
    }

#ifdef Q_OS_WIN
    static bool isLinkAt(const QString &path)
    {
        const QFileInfo info(path);
        return info.isSymLink() || info.isJunction();
    }

    static FolderEntries listFolder(const QString &folder)
    {
        // The listing tells most entries' type and size, so plain files cost no query of their own.
        // System takes in dangling links, which count as files.
        FolderEntries entries;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (!info.isDir()) {
                if (hasPdfExtension(info.fileName()))
                    entries.pdfs.append({info.fileName(), info.exists() ? info.size() : -1});
            } else if (!info.isHidden()) {
                entries.subfolderNames.append(info.fileName());
            }
        }
        return entries;
    }
#else
    static bool isLinkAt(const QString &path)
    {
        const std::optional<FileFacts> facts = factsOfPath(path, false);
        return facts && facts->isLink;
    }

    // A PDF name found in a listing, waiting for the stat() that tells its size and whether it
    // names a folder.
    struct PendingPdf {
        std::size_t localName; // where its name starts in the listing's LocalNames
        QString name;
        bool isFolder = false;
        qint64 size = -1;
    };

    // The system's names of a listing's PDF files, each ended by a NUL: one buffer for them all.
    using LocalNames = std::string;

    // readdir() tells each entry's type, so of the other entries only links and entries of unknown
    // type cost a stat(). QDirIterator builds a QFileInfo for every entry, which made a large
    // tree's listing twice as slow.
    FolderEntries listFolder(const QString &folder)
    {
        FolderEntries entries;
        const std::unique_ptr<DIR, int (*)(DIR *)> listing(openListing(folder), closedir);
        if (!listing)
            return entries;
        const int folderDescriptor = dirfd(listing.get());
        std::vector<PendingPdf> pdfs;
        LocalNames localNames;
        while (const dirent *entry = readdir(listing.get())) {
            if (isDotOrDotDot(entry->d_name))
                continue;
            // Every byte of the name is kept, so that a name that is no UTF-8 still names its file.
            QString name = nameFromBytes(entry->d_name);
            if (hasPdfExtension(name)) {
                pdfs.push_back({localNames.size(), std::move(name)});
                localNames.append(entry->d_name).push_back('\0');
            } else if (isFolder(folderDescriptor, *entry) && !name.startsWith(u'.')) {
                entries.subfolderNames.append(std::move(name));
            }
        }
        readStatuses(folderDescriptor, localNames, pdfs);
        entries.pdfs.reserve(qsizetype(pdfs.size()));
        for (PendingPdf &pdf : pdfs) {
            if (!pdf.isFolder)
                entries.pdfs.append({std::move(pdf.name), pdf.size});
            else if (!pdf.name.startsWith(u'.'))
                entries.subfolderNames.append(std::move(pdf.name));
        }
        return entries;
    }

    // The system takes paths up to PATH_MAX (4096 bytes); a folder deeper down is reached one
    // folder at a time, each name relative to the one before.
    static DIR *openListing(const QString &folder)
    {
        DIR *listing = opendir(bytesOfName(folder).constData());
        if (listing || errno != ENAMETOOLONG)
            return listing;
        const QStringList names = QDir::cleanPath(folder).split(u'/', Qt::SkipEmptyParts);
        int fd = open(folder.startsWith(u'/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (qsizetype i = 0; fd >= 0 && i < names.size(); ++i) {
            const int access = i + 1 == names.size() ? O_RDONLY : O_PATH;
            const int next = openat(fd, bytesOfName(names[i]).constData(), access | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        listing = fd < 0 ? nullptr : fdopendir(fd);
        if (!listing && fd >= 0)
            close(fd);
        return listing;
    }

    // A scanner's folder holds thousands of files, and their stat() calls, relative to the open
    // folder, are most of a large drop's time; spread over the cores they finish sooner.
    void readStatuses(int folderDescriptor, const LocalNames &localNames, std::vector<PendingPdf> &pdfs)
    {
        const auto readRange = [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                struct stat target{};
                if (fstatat(folderDescriptor, localNames.data() + pdfs[i].localName, &target, 0) == 0) {
                    pdfs[i].isFolder = S_ISDIR(target.st_mode);
                    pdfs[i].size = target.st_size;
                }
            }
        };
        constexpr size_t namesWorthAThread = 256;
        const size_t count = pdfs.size();
        const size_t parts = std::clamp<size_t>(count / namesWorthAThread, 1, size_t(QThread::idealThreadCount()));
        QList<QFuture<void>> others;
        for (size_t part = 1; part < parts; ++part)
            others.append(QtConcurrent::run(&m_threads, readRange, count * part / parts, count * (part + 1) / parts));
        readRange(0, count / parts);
        for (QFuture<void> &other : others)
            other.waitForFinished();
    }

    static bool isDotOrDotDot(const char *name)
    {
        return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
    }

    // A link counts as what it points to; a dangling one counts as a file.
    static bool isFolder(int folderDescriptor, const dirent &entry)
    {
        if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
            return entry.d_type == DT_DIR;
        struct stat target{};
        return fstatat(folderDescriptor, entry.d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    }
#endif

    // Anchors are the root and the link targets on a descent. Every other folder on the descent
    // lies inside one of them, so a target clear of all anchors cannot close a loop.
    static bool overlapsAnchor(const QString &target, const QStringList &anchors)
    {
        return std::any_of(anchors.cbegin(), anchors.cend(), [&](const QString &anchor) {
            return isSameOrInside(target, anchor) || isSameOrInside(anchor, target);
        });
    }

    bool m_sortEntries;
    NameOrders m_nameOrders;
    // Threads of this search alone, ended with it, so none lingers beside a batch that follows.
    QThreadPool m_threads;
};

} // namespace

QList<FoundPdf> findPdfFiles(const QString &folder, const FolderSearchOptions &options)
{
    return PdfSearch(options).run(folder);
}

} // namespace tarvelo
