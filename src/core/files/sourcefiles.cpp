// The file behind a listed path, files listed more than once, hard links and backups.
#include "files/sourcefiles.h"

#include "files/filenames.h"
#include "files/pathrules.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QtConcurrent/QtConcurrentMap>
#include <QtEndian>
#include <algorithm>
#include <optional>
#include <utility>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <aclapi.h>
#include <array>
#include <sddl.h>
#include <winioctl.h>
#else
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvelo {

QString linkRuleOwner(const QString &securityIdentifier)
{
    static const QString system = QStringLiteral("S-1-5-18");
    static const QStringList systemAndItsPeers = {
        system, QStringLiteral("S-1-5-32-544"), // Administrators
        QStringLiteral("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"), // TrustedInstaller
    };
    return systemAndItsPeers.contains(securityIdentifier) ? system : securityIdentifier;
}

bool isLinkReparseTag(quint32 tag)
{
    constexpr quint32 nameSurrogate = 0x20000000; // what Windows' IsReparseTagNameSurrogate tests
    return tag == 0 || (tag & nameSurrogate) != 0;
}

QString linkTargetInReparseData(const QByteArray &data)
{
    // REPARSE_DATA_BUFFER: the tag, the data's length and a reserved word, then the offsets and
    // lengths of the substitute and the print name; a symbolic link has a word of flags before
    // its names, a junction has none.
    constexpr quint32 symbolicLinkTag = 0xA000000C;
    constexpr quint32 junctionTag = 0xA0000003;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const auto wordAt = [bytes](qsizetype at) { return qFromLittleEndian<quint16>(bytes + at); };
    if (data.size() < 16)
        return {};
    const quint32 tag = qFromLittleEndian<quint32>(bytes);
    if (tag != symbolicLinkTag && tag != junctionTag)
        return {};
    const qsizetype names = tag == symbolicLinkTag ? 20 : 16;
    const qsizetype start = names + wordAt(8);
    const qsizetype units = wordAt(10) / 2;
    if (start + units * 2 > data.size())
        return {};
    QString name(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        name[i] = QChar(wordAt(start + i * 2));
    return pathOfWindowsName(name);
}

namespace {

// Links are followed at most this often on one path, as the Linux kernel does (ELOOP).
constexpr int mostLinksOnAPath = 40;

#ifdef Q_OS_WIN
using Owner = QString;

const wchar_t *nativeName(const QString &native)
{
    return reinterpret_cast<const wchar_t *>(native.utf16());
}

HANDLE openAt(const QString &path, bool followLinks, DWORD access)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return ::CreateFileW(nativeName(QDir::toNativeSeparators(path)), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags, nullptr);
}

QString textOfSid(PSID sid)
{
    LPWSTR text = nullptr;
    if (!sid || !::ConvertSidToStringSidW(sid, &text))
        return {};
    const QString owner = QString::fromWCharArray(text);
    ::LocalFree(text);
    return linkRuleOwner(owner);
}

std::optional<Owner> ownerOf(const QString &path, bool followLinks)
{
    const HANDLE file = openAt(path, followLinks, READ_CONTROL);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = ::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                           nullptr, &descriptor);
    ::CloseHandle(file);
    const QString text = status == ERROR_SUCCESS ? textOfSid(owner) : QString();
    ::LocalFree(descriptor);
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// One of the identities of this process: TokenUser, or TokenOwner (whom its new files belong to).
// The answers of both begin with the SID's address.
Owner tokenIdentity(TOKEN_INFORMATION_CLASS which)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    QByteArray buffer(512, Qt::Uninitialized);
    DWORD size = 0;
    const bool known = ::GetTokenInformation(token, which, buffer.data(), DWORD(buffer.size()), &size);
    ::CloseHandle(token);
    return known ? textOfSid(*reinterpret_cast<PSID *>(buffer.data())) : Owner();
}

// The process follows as its user, and as whom its new files belong to: for an elevated
// administrator the Administrators group, so that its own links stay its own.
bool mayFollow(const OwnersAround<Owner> &owners)
{
    static const Owner user = tokenIdentity(TokenUser);
    static const Owner creator = tokenIdentity(TokenOwner);
    return mayFollowLink(owners, user) || mayFollowLink(owners, creator);
}

bool isLinkAt(const QString &path)
{
    WIN32_FIND_DATAW entry = {};
    const HANDLE found = ::FindFirstFileExW(nativeName(QDir::toNativeSeparators(path)), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0);
    if (found == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(found);
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkReparseTag(entry.dwReserved0);
}

// Where the link at path leads as it says it; where its data cannot be read (Wine shows links but
// keeps their data), where the system finds it leads.
QString linkTextOf(const QString &path)
{
    const HANDLE link = openAt(path, false, FILE_READ_ATTRIBUTES);
    if (link == INVALID_HANDLE_VALUE)
        return {};
    QByteArray data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, Qt::Uninitialized);
    DWORD size = 0;
    const bool read =
        ::DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), DWORD(data.size()), &size, nullptr);
    ::CloseHandle(link);
    if (read)
        return linkTargetInReparseData(data.left(size));
    const HANDLE target = openAt(path, true, 0);
    if (target == INVALID_HANDLE_VALUE)
        return {};
    std::array<wchar_t, 32768> finalPath = {};
    const DWORD length = ::GetFinalPathNameByHandleW(target, finalPath.data(), DWORD(finalPath.size()), 0);
    ::CloseHandle(target);
    if (length == 0 || length >= finalPath.size())
        return {};
    return pathOfWindowsName(QString::fromWCharArray(finalPath.data(), length));
}

PathSteps stepsOf(const QString &path)
{
    return windowsPathSteps(path);
}
#else
using Owner = quint32;

std::optional<Owner> ownerOf(const QString &path, bool followLinks)
{
    struct stat facts = {};
    const QByteArray name = bytesOfName(path.isEmpty() ? QStringLiteral("/") : path);
    if ((followLinks ? ::stat(name.constData(), &facts) : ::lstat(name.constData(), &facts)) != 0)
        return std::nullopt;
    return facts.st_uid;
}

bool mayFollow(const OwnersAround<Owner> &owners)
{
    return mayFollowLink(owners, Owner(::geteuid()));
}

bool isLinkAt(const QString &path)
{
    const std::optional<FileFacts> entry = factsOfPath(path, false);
    return entry && entry->isLink;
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

PathSteps stepsOf(const QString &path)
{
    return {path.startsWith(u'/'), {}, path.split(u'/', Qt::SkipEmptyParts)};
}
#endif

// The owners of the link at `link` in the link-free folder `folder`; empty when it leads nowhere.
std::optional<OwnersAround<Owner>> ownersAround(const QString &folder, const QString &link)
{
    const std::optional<Owner> linkOwner = ownerOf(link, false);
    const std::optional<Owner> folderOwner = ownerOf(folder, false);
    const std::optional<Owner> targetOwner = ownerOf(link, true);
    if (!linkOwner || !folderOwner || !targetOwner)
        return std::nullopt;
    return OwnersAround<Owner>{*linkOwner, *folderOwner, *targetOwner};
}

} // namespace

FileBehind fileBehind(const QString &listedPath)
{
    const QString absolute = absolutePathOf(listedPath);
    const PathSteps start = stepsOf(absolute);
    QStringList ahead = start.names;
    QString root = start.root;
    QString reached = root; // resolved so far, with no links in it
    int linksFollowed = 0;
    while (!ahead.isEmpty()) {
        const QString component = ahead.takeFirst();
        if (component == u".")
            continue;
        if (component == u"..") {
            reached.truncate(std::max(root.size(), reached.lastIndexOf(u'/')));
            continue;
        }
        const QString candidate = reached + u'/' + component;
        if (!isLinkAt(candidate)) {
            reached = candidate;
            continue;
        }
        const QString folder = reached == root ? root + u'/' : reached;
        const std::optional<OwnersAround<Owner>> owners = ownersAround(folder, candidate);
        if (!owners || ++linksFollowed > mostLinksOnAPath)
            return {absolute, false};
        if (!mayFollow(*owners))
            return {absolute, true};
        const QString target = linkTextOf(candidate);
        if (target.isEmpty())
            return {absolute, false};
        // The target may itself pass through links; it is walked like the rest, from its root or
        // from the link's folder.
        const PathSteps steps = stepsOf(target);
        ahead = steps.names + ahead;
        if (steps.absolute)
            reached = root = steps.root;
    }
    return {reached == root ? root + u'/' : reached, false};
}

QList<SameFileRows> groupBySameFile(const QStringList &listedPaths)
{
    // One query per listed file, made at the start of a batch on the window's thread: spread over
    // the cores, as the folder search spreads its own.
    const QList<std::optional<FileFacts>> factsOfRows = QtConcurrent::blockingMapped<QList<std::optional<FileFacts>>>(
        listedPaths, [](const QString &path) { return factsOfPath(path, true); });
    QList<SameFileRows> files;
    using Identity = std::pair<quint64, std::pair<quint64, quint64>>;
    QHash<Identity, qsizetype> fileOfIdentity;
    for (int row = 0; row < listedPaths.size(); ++row) {
        const std::optional<FileFacts> &facts = factsOfRows[row];
        const Identity identity = facts ? Identity(facts->volume, {facts->file, facts->fileHigh}) : Identity();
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
