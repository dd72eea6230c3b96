// Locked scratch files and folders, and the removal of those whose process has died.
#include "files/scratchfiles.h"

#include <QDir>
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

qintptr openLocked(const QString &path, bool create, bool *refused)
{
    const QString native = QDir::toNativeSeparators(path);
    // Sharing delete lets the owner rename the file into the source's place while it holds the lock.
    const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (refused)
            *refused = create && ::GetLastError() != ERROR_FILE_EXISTS;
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

// Whether the lock taken on fd is on the file that path names now: a remover may have taken
// the lock of a just-created file in the instant before its creator did, and removed it.
bool stillNamedBy(int fd, const QByteArray &path)
{
    struct stat locked = {};
    struct stat named = {};
    return ::fstat(fd, &locked) == 0 && ::lstat(path.constData(), &named) == 0 && locked.st_dev == named.st_dev
        && locked.st_ino == named.st_ino;
}

// flock locks belong to one opening of the file, so two jobs of one process exclude each other too.
// refused: the file could not be made at all, as against a name taken or a lock lost to a remover.
qintptr openLocked(const QString &path, bool create, bool *refused)
{
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT | O_EXCL : 0);
    const int fd = ::open(name.constData(), flags, 0666);
    if (fd < 0) {
        if (refused)
            *refused = create && errno != EEXIST;
        return noHandle;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNamedBy(fd, name)) {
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

QString randomTag()
{
    static constexpr char16_t alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QChar(alphabet[QRandomGenerator::global()->bounded(int(std::size(alphabet)) - 1)]);
    return tag;
}

// ".Report.pdf.Ab12Cd.part": hidden, so no person takes it for a finished document.
QString scratchNameBeside(const QFileInfo &source)
{
    return source.dir().filePath(u'.' + source.fileName() + u'.' + randomTag() + QStringLiteral(".part"));
}

} // namespace

std::optional<FileLock> FileLock::createLocked(const QString &path, bool *refused)
{
    const qintptr handle = openLocked(path, true, refused);
    if (handle == noHandle)
        return std::nullopt;
    return FileLock(handle);
}

std::optional<FileLock> FileLock::takeAbandoned(const QString &path)
{
    const qintptr handle = openLocked(path, false, nullptr);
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

ScratchFile::ScratchFile(const QString &sourcePath)
{
    const QFileInfo source(sourcePath);
    for (int attempt = 0; attempt < 100 && !m_lock; ++attempt) {
        const QString candidate = scratchNameBeside(source);
        bool refused = false;
        // Another job may take the lock of a file just made and remove it: then another name is tried.
        m_lock = FileLock::createLocked(candidate, &refused);
        if (m_lock)
            m_path = candidate;
        else if (refused)
            return;
    }
}

ScratchFile::~ScratchFile()
{
    if (!m_handedOver && !m_path.isEmpty())
        QFile::remove(m_path);
}

const QString &ScratchFile::handOver()
{
    m_handedOver = true;
    return m_path;
}

void removeAbandonedScratchFiles(const QString &folder)
{
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        if (const std::optional<FileLock> abandoned = FileLock::takeAbandoned(path))
            QFile::remove(path);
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
        if (m_lock && QDir().mkdir(folder))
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
