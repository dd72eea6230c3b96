// The recursive search of a dropped folder for PDF files.
#pragma once

#include <QString>
#include <QStringList>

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

// Every PDF file in folder and below: a folder's own matching files first (in entry order),
// then each non-hidden subfolder searched completely, depth first, in entry order.
// Paths start with folder as given; a folder that cannot be listed contributes nothing.
QStringList findPdfFiles(const QString &folder, const FolderSearchOptions &options);

} // namespace tarvelo
