// Locked scratch files and folders, and the removal of those whose process has died.
#include "files/scratchfiles.h"

#include "files/filenames.h"
#include "files/pathrules.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <iterator>
#include <mutex>
#include <utility>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvelo {

namespace {

constexpr qintptr noHandle = -1;
const QString ghostscriptFolderPrefix = QStringLiteral("tarvelo-gs-");
const QString lockSuffix = QStringLiteral(".lock");

#ifdef Q_OS_WIN
// Each user has a temp folder of their own.
bool ownedByThisUser(const QFileInfo &)
{
    return true;
}

// Windows locks are mandatory: a byte far beyond any PDF's end is locked, so Ghostscript writes freely.
constexpr DWORD lockedByteHigh = 0x7fffffff;

// place is a name in folder (a HANDLE), or a whole path where folder is -1. Sharing delete lets the
// owner rename the file into the source's place while it holds the lock. A reparse point at the
// name is opened as itself, never followed.
qintptr openLocked(qintptr folder, const QString &place, bool create, bool *refused)
{
    constexpr DWORD readWrite = GENERIC_READ | GENERIC_WRITE;
    int error = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (folder != noHandle) {
        file = reinterpret_cast<HANDLE>(
            openInFolder(folder, place, readWrite, create ? FILE_CREATE : FILE_OPEN, FILE_NON_DIRECTORY_FILE, &error));
    } else {
        const QString native = QDir::toNativeSeparators(place);
        file = ::CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()), readWrite,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr);
        error = int(::GetLastError());
    }
    if (file == INVALID_HANDLE_VALUE) {
        if (refused)
            *refused = create && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS;
        return noHandle;
    }
    OVERLAPPED at = {};
    at.OffsetHigh = lockedByteHigh;
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        ::CloseHandle(file);
        return noHandle;
    }
    return reinterpret_cast<qintptr>(file);
}

void closeHandle(qintptr handle)
{
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}
#else
bool ownedByThisUser(const QFileInfo &file)
{
    return file.ownerId() == ::geteuid();
}

// Whether the lock taken on fd is on the file that name in folder names now: a remover may have
// taken the lock of a just-created file in the instant before its creator did, and removed it.
bool stillNamedBy(int fd, int folder, const QByteArray &name)
{
    struct stat locked = {};
    struct stat named = {};
    return ::fstat(fd, &locked) == 0 && ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

// place is a name in folder (a descriptor, or AT_FDCWD for a path). flock locks belong to one
// opening of the file, so two jobs of one process exclude each other too. refused: the file could
// not be made at all, as against a name taken or a lock lost to a remover.
qintptr openLocked(qintptr folder, const QString &place, bool create, bool *refused)
{
    const QByteArray name = bytesOfName(place);
    const int flags = O_CLOEXEC | O_NOFOLLOW | (create ? O_RDWR | O_CREAT | O_EXCL : O_RDONLY | O_NONBLOCK);
    // Only this process writes the new file; it takes the source's mode when it is finished.
    const int fd = ::openat(int(folder), name.constData(), flags, 0600);
    if (fd < 0) {
        if (refused)
            *refused = create && errno != EEXIST;
        return noHandle;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNamedBy(fd, int(folder), name)) {
        ::close(fd);
        return noHandle;
    }
    return fd;
}

void closeHandle(qintptr handle)
{
    ::close(int(handle));
}
#endif

#ifdef Q_OS_WIN
constexpr qintptr currentFolder = noHandle;
#else
constexpr qintptr currentFolder = AT_FDCWD;
#endif

QString randomTag()
{
    static constexpr char16_t alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QChar(alphabet[QRandomGenerator::global()->bounded(int(std::size(alphabet)) - 1)]);
    return tag;
}

// ".Report.pdf.Ab12Cd.part": hidden, so no person takes it for a finished document. A name near
// the file system's limit leaves out its end, which the random tag and the folder tell apart.
QString scratchNameFor(const QString &sourceName)
{
    return fittedFileName(u'.' + sourceName, u'.' + randomTag() + QStringLiteral(".part"));
}

// Whether a name has the form of scratchNameFor's, ".*.part". By hand, as a regular expression
// matches no text that is not Unicode, and a name that is no UTF-8 is not.
bool isScratchName(const QString &name)
{
    const QString ending = QStringLiteral(".part");
    const Qt::CaseSensitivity nameCase = platformPathCase() == PathCase::Sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    return name.size() > ending.size() && name.startsWith(u'.') && name.endsWith(ending, nameCase);
}

} // namespace

std::optional<FileLock> FileLock::createLocked(const QString &path, bool *refused)
{
    return lockOf(openLocked(currentFolder, path, true, refused));
}

std::optional<FileLock> FileLock::createLocked(const SourceFolder &folder, const QString &name, bool *refused)
{
    return lockOf(openLocked(folder.handle(), name, true, refused));
}

std::optional<FileLock> FileLock::takeAbandoned(const QString &path)
{
    return lockOf(openLocked(currentFolder, path, false, nullptr));
}

std::optional<FileLock> FileLock::takeAbandoned(const SourceFolder &folder, const QString &name)
{
    return lockOf(openLocked(folder.handle(), name, false, nullptr));
}

std::optional<FileLock> FileLock::lockOf(qintptr handle)
{
    if (handle == noHandle)
        return std::nullopt;
    return FileLock(handle);
}

FileLock::FileLock(FileLock &&other) noexcept : m_handle(std::exchange(other.m_handle, noHandle)) {}

FileLock &FileLock::operator=(FileLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_handle = std::exchange(other.m_handle, noHandle);
    }
    return *this;
}

FileLock::~FileLock()
{
    release();
}

void FileLock::release()
{
    if (m_handle != noHandle)
        closeHandle(m_handle);
    m_handle = noHandle;
}

ScratchFile::ScratchFile(const SourceFolder &folder, const QString &sourceName) : m_folder(folder)
{
    if (!folder.isOpen())
        return;
    for (int attempt = 0; attempt < 100 && !m_lock; ++attempt) {
        const QString candidate = scratchNameFor(sourceName);
        bool refused = false;
        // Another job may take the lock of a file just made and remove it: then another name is tried.
        m_lock = FileLock::createLocked(folder, candidate, &refused);
        if (m_lock)
            m_name = candidate;
        else if (refused)
            return;
    }
}

ScratchFile::~ScratchFile()
{
    if (!m_handedOver && !m_name.isEmpty())
        m_folder.remove(m_name);
}

QString ScratchFile::path() const
{
    return m_name.isEmpty() ? QString() : m_folder.filePath(m_name);
}

const QString &ScratchFile::handOver()
{
    m_handedOver = true;
    return m_name;
}

void removeAbandonedScratchFiles(const SourceFolder &folder)
{
    for (const QString &name : folder.fileNames()) {
        if (!isScratchName(name))
            continue;
        if (const std::optional<FileLock> abandoned = FileLock::takeAbandoned(folder, name))
            folder.remove(name);
    }
}

GhostscriptScratchFolder::GhostscriptScratchFolder()
{
    const QDir temp(QDir::tempPath());
    // Dead runs' folders are there before this run starts; one sweep a run is enough.
    static std::once_flag swept;
    std::call_once(swept, [&temp] { removeAbandonedGhostscriptFolders(temp.path()); });
    for (int attempt = 0; attempt < 100 && m_path.isEmpty(); ++attempt) {
        const QString folder = temp.filePath(ghostscriptFolderPrefix + randomTag());
        // The lock comes first and goes last, so a folder of this program never lacks its lock.
        bool refused = false;
        m_lock = FileLock::createLocked(folder + lockSuffix, &refused);
        if (refused)
            return;
        if (m_lock && QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            m_path = folder;
        else if (m_lock)
            QFile::remove(folder + lockSuffix);
    }
    if (m_path.isEmpty())
        m_lock.reset();
}

GhostscriptScratchFolder::~GhostscriptScratchFolder()
{
    if (!m_path.isEmpty() && QDir(m_path).removeRecursively())
        QFile::remove(m_path + lockSuffix);
}

void GhostscriptScratchFolder::empty() const
{
    if (m_path.isEmpty())
        return;
    QDirIterator entries(m_path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        // A link is removed, never followed.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void removeAbandonedGhostscriptFolders(const QString &parent)
{
    const QDir dir(parent);
    const QStringList locks =
        dir.entryList({ghostscriptFolderPrefix + u'*' + lockSuffix}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : locks) {
        const QString lock = dir.filePath(name);
        const QFileInfo folder(lock.chopped(lockSuffix.size()));
        // In a temp folder that all users share, a link or another user's folder is never ours to empty.
        if (folder.isSymLink() || (folder.exists() && !ownedByThisUser(folder)))
            continue;
        const std::optional<FileLock> abandoned = FileLock::takeAbandoned(lock);
        // A folder that cannot be emptied yet keeps its lock file, so a later run tries again.
        if (abandoned && QDir(folder.filePath()).removeRecursively())
            QFile::remove(lock);
    }
}

} // namespace tarvelo
