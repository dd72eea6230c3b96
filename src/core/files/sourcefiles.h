// What a listed path leads to: the file behind its links, the listed paths that lead to one file,
// and the files that must stay as they are (files with other names, backups of a file beside them).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tarvelo {

// The file a listed path leads to, its links followed; the path itself when it is no link or
// leads nowhere.
QString fileBehind(const QString &listedPath);

// Listed paths that lead to one file (a link and its target, two links, two hard links): the file
// is compressed once, for the first of them, and each of those rows shows that one outcome.
struct SameFileRows
{
    QString path;     // the first of the listed paths
    QList<int> rows;  // indexes into the listed paths, in list order
};

// One entry per file, in the order of each file's first listed path; a path whose file cannot
// be read stands alone.
QList<SameFileRows> groupBySameFile(const QStringList &listedPaths);

// Whether the file at path has other names too (hard links): replacing it would leave those
// names with the old bytes.
bool hasOtherNames(const QString &path);

// Whether path is the backup name of a PDF file beside it, as a kept original of an earlier run is.
bool isBackupOfNeighbour(const QString &path);

// A run killed inside the swap may leave the original with its backup name as a second name and
// nothing compressed; the backup name is dropped again, and the source is as before that run.
void undoInterruptedBackup(const QString &source, const QString &backup);

} // namespace tarvelo
