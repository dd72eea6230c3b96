// The file behind a listed path, files listed more than once, hard links and backups.
#include "files/sourcefiles.h"

#include "files/filenames.h"
#include "files/pathrules.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <optional>
#include <utility>

#ifndef Q_OS_WIN
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvelo {

bool mayFollowLink(const LinkOwners &owners, quint32 follower)
{
    return owners.link == follower || (owners.link == owners.folder && owners.folder == owners.target);
}

#ifdef Q_OS_WIN
// Making links on Windows takes an administrator or developer mode, and their owners say little.
FileBehind fileBehind(const QString &listedPath)
{
    const QFileInfo listed(listedPath);
    const QString target = listed.canonicalFilePath();
    return {target.isEmpty() ? listed.absoluteFilePath() : target, false};
}
#else
namespace {

// Links are followed at most this often on one path, as the kernel does (ELOOP).
constexpr int mostLinksOnAPath = 40;

std::optional<quint32> ownerOf(const QString &path, bool followLinks)
{
    struct stat facts = {};
    const QByteArray name = bytesOfName(path.isEmpty() ? QStringLiteral("/") : path);
    if ((followLinks ? ::stat(name.constData(), &facts) : ::lstat(name.constData(), &facts)) != 0)
        return std::nullopt;
    return facts.st_uid;
}

// The owners of the link at `link` in the link-free folder `folder`; empty when it leads nowhere.
std::optional<LinkOwners> ownersAround(const QString &folder, const QString &link)
{
    const std::optional<quint32> linkOwner = ownerOf(link, false);
    const std::optional<quint32> folderOwner = ownerOf(folder, false);
    const std::optional<quint32> targetOwner = ownerOf(link, true);
    if (!linkOwner || !folderOwner || !targetOwner)
        return std::nullopt;
    return LinkOwners{*linkOwner, *folderOwner, *targetOwner};
}

QStringList componentsOf(const QString &path)
{
    return path.split(u'/', Qt::SkipEmptyParts);
}

// What the link at path holds, as it holds it (relative to the link's folder unless it begins
// with "/"); empty when path is no link.
QString linkTextOf(const QString &path)
{
    QByteArray text(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(bytesOfName(path).constData(), text.data(), size_t(text.size()));
    if (length <= 0 || length >= text.size())
        return {};
    text.truncate(length);
    return nameFromBytes(text);
}

} // namespace

FileBehind fileBehind(const QString &listedPath)
{
    const QString absolute = absolutePathOf(listedPath);
    QStringList ahead = componentsOf(absolute);
    QString reached; // resolved so far, with no links in it; empty for the root
    int linksFollowed = 0;
    while (!ahead.isEmpty()) {
        const QString component = ahead.takeFirst();
        if (component == u".")
            continue;
        if (component == u"..") {
            reached.truncate(std::max(qsizetype(0), reached.lastIndexOf(u'/')));
            continue;
        }
        const QString candidate = reached + u'/' + component;
        const std::optional<FileFacts> entry = factsOfPath(candidate, false);
        if (!entry || !entry->isLink) {
            reached = candidate;
            continue;
        }
        const std::optional<LinkOwners> owners = ownersAround(reached, candidate);
        if (!owners || ++linksFollowed > mostLinksOnAPath)
            return {absolute, false};
        if (!mayFollowLink(*owners, ::geteuid()))
            return {absolute, true};
        const QString target = linkTextOf(candidate);
        if (target.isEmpty())
            return {absolute, false};
        // The target may itself pass through links; it is walked like the rest, from the root or
        // from the link's folder.
        ahead = componentsOf(target) + ahead;
        if (target.startsWith(u'/'))
            reached.clear();
    }
    return {reached.isEmpty() ? QStringLiteral("/") : reached, false};
}
#endif

QList<SameFileRows> groupBySameFile(const QStringList &listedPaths)
{
    // One query per listed file, made at the start of a batch on the window's thread: spread over
    // the cores, as the folder search spreads its own.
    const QList<std::optional<FileFacts>> factsOfRows = QtConcurrent::blockingMapped<QList<std::optional<FileFacts>>>(
        listedPaths, [](const QString &path) { return factsOfPath(path, true); });
    QList<SameFileRows> files;
    QHash<std::pair<quint64, quint64>, qsizetype> fileOfIdentity;
    for (int row = 0; row < listedPaths.size(); ++row) {
        const std::optional<FileFacts> &facts = factsOfRows[row];
        const std::pair<quint64, quint64> identity = facts ? std::pair(facts->volume, facts->file) : std::pair<quint64, quint64>();
        const auto known = facts ? fileOfIdentity.constFind(identity) : fileOfIdentity.constEnd();
        if (known != fileOfIdentity.constEnd()) {
            files[*known].rows.append(row);
            continue;
        }
        if (facts)
            fileOfIdentity.insert(identity, files.size());
        files.append({listedPaths[row], {row}});
    }
    return files;
}

bool isBackupOfNeighbour(const QString &path)
{
    // The few names the original could have are looked up; listing the folder instead would read
    // a folder of thousands of kept originals once for each of them.
    const QFileInfo file(path);
    const QStringList originals = originalNamesFor(file.fileName(), platformPathCase());
    return std::any_of(originals.begin(), originals.end(),
                       [&](const QString &name) { return isFileAt(file.dir().filePath(name)); });
}

void undoInterruptedBackup(const SourceFolder &folder, const QString &sourceName, const QString &backupName)
{
    const std::optional<FileFacts> original = folder.factsOf(sourceName);
    const std::optional<FileFacts> kept = folder.factsOf(backupName);
    // Two names and both of them ours: no other name of the file is touched.
    if (original && kept && original->isFile && original->isSameFileAs(*kept) && original->names == 2)
        folder.remove(backupName);
}

} // namespace tarvelo
