// The recursive search of a dropped folder for PDF files.
#pragma once

#include <QList>
#include <QString>

namespace tarvelo {

struct FolderSearchOptions {
    // Windows lists a folder in a stable, name-like order worth keeping; Linux lists it in
    // hash order, which a person cannot follow, so there the entries are sorted by name.
    bool sortEntriesByName;
};

constexpr FolderSearchOptions platformFolderSearchOptions()
{
#ifdef Q_OS_WIN
    return {.sortEntriesByName = false};
#else
    return {.sortEntriesByName = true};
#endif
}

struct FoundPdf {
    QString path;
    qint64 size; // -1 when it cannot be read, as for a dangling link
};

// Every PDF file in folder and below: a folder's own matching files first (in entry order),
// then each non-hidden subfolder searched completely, depth first, in entry order.
// Paths start with folder as given; a folder that cannot be listed contributes nothing.
// Each file's size is read while its folder is listed, which costs far less than a later
// query by full path.
QList<FoundPdf> findPdfFiles(const QString &folder, const FolderSearchOptions &options);

} // namespace tarvelo
