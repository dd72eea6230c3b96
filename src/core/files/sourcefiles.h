// What a listed path leads to: the file behind its links, the listed paths that lead to one file,
// and the files that must stay as they are (files with other names, backups of a file beside them).
#pragma once

#include "files/sourcefolder.h"

#include <QList>
#include <QtGlobal>
#include <QString>
#include <QStringList>

namespace tarvelo {

// Who owns a link, the folder it stands in, and the file it finally leads to.
struct LinkOwners
{
    quint32 link = 0;
    quint32 folder = 0;
    quint32 target = 0;
};

// Whether a program running as `follower` may follow a link. Its own links always; anyone else's
// only when the link, its folder and its target belong to one user, so that a link can lead only
// to files of whoever could have made it: a user who can write in a folder that an administrator's
// batch reads cannot point that batch at someone else's file.
bool mayFollowLink(const LinkOwners &owners, quint32 follower);

struct FileBehind
{
    QString path;        // absolute, with no links left in it
    bool unsafe = false; // a link on the way may not be followed (see mayFollowLink)
};

// The file a listed path leads to, its links followed at every level of the path; the path
// itself, made absolute, when it leads nowhere.
FileBehind fileBehind(const QString &listedPath);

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

// Whether path is the backup name of a PDF file beside it, as a kept original of an earlier run is.
bool isBackupOfNeighbour(const QString &path);

// A run killed inside the swap may leave the original with its backup name as a second name and
// nothing compressed; the backup name is dropped again, and the source is as before that run.
void undoInterruptedBackup(const SourceFolder &folder, const QString &sourceName, const QString &backupName);

} // namespace tarvelo
