// The recursive search of a dropped folder for PDF files.
#include "foldersearch.h"

#include "pathrules.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <optional>
#include <vector>

namespace tarvelo {

namespace {

QString joinedPath(const QString &folder, const QString &name)
{
    const bool endsWithSeparator =
        folder.endsWith(u'/') || (QDir::separator() == u'\\' && folder.endsWith(u'\\'));
    return endsWithSeparator ? folder + name : folder + u'/' + name;
}

// Whether path is folder or lies below it, judged by whole path components.
bool isSameOrInside(const QString &path, const QString &folder)
{
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path == folder || path.startsWith(prefix);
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
    }

    void sort(QStringList &names) const
    {
        // One key per name keeps the collator out of the n log n comparisons.
        struct KeyedName {
            QCollatorSortKey key;
            QString name;
        };
        std::vector<KeyedName> keyed;
        keyed.reserve(names.size());
        for (QString &name : names)
            keyed.push_back({m_collator.sortKey(name), std::move(name)});
        // Names equal but for case fall back to code points, so the order does not depend on the listing.
        std::sort(keyed.begin(), keyed.end(), [](const KeyedName &a, const KeyedName &b) {
            const int order = a.key.compare(b.key);
            return order != 0 ? order < 0 : a.name < b.name;
        });
        for (qsizetype i = 0; i < names.size(); ++i)
            names[i] = std::move(keyed[size_t(i)].name);
    }

private:
    QCollator m_collator;
};

struct FolderEntries {
    QStringList pdfNames;
    QStringList subfolderNames;
};

class PdfSearch
{
public:
    explicit PdfSearch(const FolderSearchOptions &options)
    {
        if (options.sortEntriesByName)
            m_nameOrder.emplace();
    }

    QStringList run(const QString &root)
    {
        const QFileInfo rootInfo(root);
        if (!rootInfo.isDir())
            return {};
        m_anchors = {comparedCanonicalPath(rootInfo)};
        searchFolder(root);
        return std::move(m_found);
    }

private:
    static QString comparedCanonicalPath(const QFileInfo &info)
    {
        return comparedPathForm(info.canonicalFilePath(), platformPathCase());
    }

    void searchFolder(const QString &folder)
    {
        FolderEntries entries = listFolder(folder);
        if (m_nameOrder) {
            m_nameOrder->sort(entries.pdfNames);
            m_nameOrder->sort(entries.subfolderNames);
        }
        for (const QString &name : std::as_const(entries.pdfNames))
            m_found.append(joinedPath(folder, name));
        for (const QString &name : std::as_const(entries.subfolderNames))
            enterSubfolder(joinedPath(folder, name));
    }

    static FolderEntries listFolder(const QString &folder)
    {
        // The listing tells most entries' type, so plain files cost no stat() of their own.
        // System takes in dangling links, which count as files.
        FolderEntries entries;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (!info.isDir()) {
                if (hasPdfExtension(info.fileName()))
                    entries.pdfNames.append(info.fileName());
            } else if (!info.isHidden()) {
                entries.subfolderNames.append(info.fileName());
            }
        }
        return entries;
    }

    void enterSubfolder(const QString &path)
    {
        const QFileInfo info(path);
        if (!info.isSymLink() && !info.isJunction()) {
            searchFolder(path);
            return;
        }
        const QString target = comparedCanonicalPath(info);
        if (target.isEmpty() || overlapsAnchor(target))
            return;
        m_anchors.append(target);
        searchFolder(path);
        m_anchors.removeLast();
    }

    // Anchors are the root and the link targets on the current descent. Every other folder on
    // the descent lies inside one of them, so a target clear of all anchors cannot close a loop.
    bool overlapsAnchor(const QString &target) const
    {
        return std::any_of(m_anchors.cbegin(), m_anchors.cend(), [&](const QString &anchor) {
            return isSameOrInside(target, anchor) || isSameOrInside(anchor, target);
        });
    }

    std::optional<NameOrder> m_nameOrder;
    QStringList m_anchors;
    QStringList m_found;
};

} // namespace

QStringList findPdfFiles(const QString &folder, const FolderSearchOptions &options)
{
    return PdfSearch(options).run(folder);
}

} // namespace tarvelo
