// What a listed path leads to: the file behind its links, the listed paths that lead to one file,
// and the files that must stay as they are (files with other names, backups of a file beside them).
#pragma once

#include "files/sourcefolder.h"

#include <QList>
#include <QtGlobal>
#include <QString>
#include <QStringList>

namespace tarvelo {

// Who owns a link, the folder it stands in, and the file it finally leads to: user ids on Linux,
// security identifiers on Windows (as linkRuleOwner gives them).
template <typename Owner>
struct OwnersAround
{
    Owner link{};
    Owner folder{};
    Owner target{};
};
using LinkOwners = OwnersAround<quint32>;

// Whether a program running as `follower` may follow a link. Its own links always; anyone else's
// only when the link, its folder and its target belong to one user, so that a link can lead only
// to files of whoever could have made it: a user who can write in a folder that an administrator's
// batch reads cannot point that batch at someone else's file.
template <typename Owner>
bool mayFollowLink(const OwnersAround<Owner> &owners, const Owner &follower)
{
    return owners.link == follower || (owners.link == owners.folder && owners.folder == owners.target);
}

// Windows: the owner the link rule compares for a security identifier ("S-1-5-…"). The system,
// its installer and the Administrators group (which an elevated administrator's new files are
// given) count as one owner, as root does on Linux: no user below them can give a file to any of them.
QString linkRuleOwner(const QString &securityIdentifier);

// Windows: whether a reparse point with this tag is a link (a symbolic link, a junction, a mounted
// volume), one that stands for another name. Other reparse points, such as cloud files not yet
// downloaded, are files and folders proper. Tag 0 is a reparse point that does not say its kind
// (Wine shows links so): it is taken for a link, the careful side.
bool isLinkReparseTag(quint32 tag);

// Windows: where the reparse data of a symbolic link or a junction leads, as a path with "/"
// (absolute, or relative to the link's folder); empty for any other reparse point.
QString linkTargetInReparseData(const QByteArray &data);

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
