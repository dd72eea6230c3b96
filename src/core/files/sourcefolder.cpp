// A source's folder reached through its descriptor, and the source file opened in it.
#include "files/sourcefolder.h"

#include "files/filenames.h"
#include "files/sourcefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <utility>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvelo {

namespace {

constexpr qintptr noHandle = -1;

#ifdef Q_OS_WIN
const wchar_t *nativeName(const QString &native)
{
    return reinterpret_cast<const wchar_t *>(native.utf16());
}

std::optional<FileFacts> factsOfWindowsHandle(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(file, &info))
        return std::nullopt;
    FileFacts facts;
    facts.volume = info.dwVolumeSerialNumber;
    facts.file = quint64(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    facts.names = info.nNumberOfLinks;
    facts.size = qint64(quint64(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    facts.isLink = info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    facts.isFolder = !facts.isLink && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    facts.isFile = !facts.isLink && !facts.isFolder;
    return facts;
}

HANDLE openForFacts(const QString &path, bool followLinks, DWORD access)
{
    const QString native = QDir::toNativeSeparators(path);
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return ::CreateFileW(nativeName(native), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
}

bool moveFile(const QString &from, const QString &to, DWORD flags, QString *error)
{
    const QString nativeFrom = QDir::toNativeSeparators(from);
    const QString nativeTo = QDir::toNativeSeparators(to);
    if (::MoveFileExW(nativeName(nativeFrom), nativeName(nativeTo), flags | MOVEFILE_WRITE_THROUGH))
        return true;
    if (error)
        *error = qt_error_string(int(::GetLastError()));
    return false;
}
#else
FileFacts factsFrom(const struct stat &status)
{
    FileFacts facts;
    facts.volume = quint64(status.st_dev);
    facts.file = quint64(status.st_ino);
    facts.names = quint64(status.st_nlink);
    facts.size = qint64(status.st_size);
    facts.isFile = S_ISREG(status.st_mode);
    facts.isFolder = S_ISDIR(status.st_mode);
    facts.isLink = S_ISLNK(status.st_mode);
    return facts;
}

bool failWith(QString *error, int code)
{
    if (error)
        *error = qt_error_string(code);
    return false;
}

bool isFolder(int fd)
{
    struct stat status = {};
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

// One step down without following a link: O_NOFOLLOW with O_PATH would hand back the link
// itself, so what was opened is checked to be a folder.
int openStepDown(int parent, const QByteArray &name, int access)
{
    const int fd = ::openat(parent, name.constData(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && !isFolder(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Search rights suffice on the way (O_PATH); the folder itself is opened for reading where it
// may be, so that its entries can be flushed to disk.
int openWithoutLinks(const QString &path)
{
    const QStringList components = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (qsizetype i = 0; fd >= 0 && i < components.size(); ++i) {
        const QByteArray name = bytesOfName(components[i]);
        int next = -1;
        if (i + 1 == components.size())
            next = openStepDown(fd, name, O_RDONLY);
        if (next < 0)
            next = openStepDown(fd, name, O_PATH);
        ::close(fd);
        fd = next;
    }
    if (fd >= 0 && components.isEmpty()) {
        ::close(fd);
        fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return fd;
}
#endif

} // namespace

#ifdef Q_OS_WIN
std::optional<FileFacts> factsOfPath(const QString &path, bool followLinks)
{
    const HANDLE file = openForFacts(path, followLinks, 0);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileFacts> facts = factsOfWindowsHandle(file);
    ::CloseHandle(file);
    return facts;
}

std::optional<FileFacts> factsOfHandle(qintptr handle)
{
    if (handle == noHandle)
        return std::nullopt;
    return factsOfWindowsHandle(reinterpret_cast<HANDLE>(handle));
}

bool isFolderAt(const QString &path)
{
    return QFileInfo(path).isDir();
}

bool isFileAt(const QString &path)
{
    return QFileInfo(path).isFile();
}

QString canonicalPathOf(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

QString absolutePathOf(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

SourceFolder::SourceFolder(const QString &path) : m_path(path) {}

SourceFolder::~SourceFolder() = default;

bool SourceFolder::isOpen() const
{
    return QFileInfo(m_path).isDir();
}

std::optional<FileFacts> SourceFolder::factsOf(const QString &name) const
{
    return factsOfPath(filePath(name), false);
}

QStringList SourceFolder::fileNames() const
{
    return QDir(m_path).entryList(QDir::Files | QDir::Hidden);
}

bool SourceFolder::renameReplacing(const QString &from, const QString &to, QString *error) const
{
    return moveFile(filePath(from), filePath(to), MOVEFILE_REPLACE_EXISTING, error);
}

bool SourceFolder::renameNoReplace(const QString &from, const QString &to, QString *error) const
{
    return moveFile(filePath(from), filePath(to), 0, error);
}

bool SourceFolder::addName(const QString &from, const QString &to, int *errorCode) const
{
    const QString nativeFrom = QDir::toNativeSeparators(filePath(from));
    const QString nativeTo = QDir::toNativeSeparators(filePath(to));
    if (::CreateHardLinkW(nativeName(nativeTo), nativeName(nativeFrom), nullptr))
        return true;
    if (errorCode)
        *errorCode = int(::GetLastError());
    return false;
}

bool SourceFolder::remove(const QString &name) const
{
    return QFile::remove(filePath(name));
}

void SourceFolder::flush() const {}
#else
std::optional<FileFacts> factsOfPath(const QString &path, bool followLinks)
{
    struct stat status = {};
    const QByteArray name = bytesOfName(path);
    if ((followLinks ? ::stat(name.constData(), &status) : ::lstat(name.constData(), &status)) != 0)
        return std::nullopt;
    return factsFrom(status);
}

std::optional<FileFacts> factsOfHandle(qintptr handle)
{
    struct stat status = {};
    if (handle == noHandle || ::fstat(int(handle), &status) != 0)
        return std::nullopt;
    return factsFrom(status);
}

bool isFolderAt(const QString &path)
{
    const std::optional<FileFacts> facts = factsOfPath(path, true);
    return facts && facts->isFolder;
}

bool isFileAt(const QString &path)
{
    const std::optional<FileFacts> facts = factsOfPath(path, true);
    return facts && facts->isFile;
}

QString canonicalPathOf(const QString &path)
{
    const std::unique_ptr<char, void (*)(void *)> resolved(::realpath(bytesOfName(path).constData(), nullptr), std::free);
    return resolved ? nameFromBytes(resolved.get()) : QString();
}

// Qt makes a path absolute through its encoded form, which loses the bytes that are no UTF-8.
QString absolutePathOf(const QString &path)
{
    if (path.startsWith(u'/'))
        return QDir::cleanPath(path);
    const std::unique_ptr<char, void (*)(void *)> current(::getcwd(nullptr, 0), std::free);
    return QDir::cleanPath((current ? nameFromBytes(current.get()) : QString()) + u'/' + path);
}

SourceFolder::SourceFolder(const QString &path) : m_path(path), m_handle(openWithoutLinks(path)) {}

SourceFolder::~SourceFolder()
{
    if (m_handle != noHandle)
        ::close(int(m_handle));
}

bool SourceFolder::isOpen() const
{
    return m_handle != noHandle;
}

std::optional<FileFacts> SourceFolder::factsOf(const QString &name) const
{
    struct stat status = {};
    if (::fstatat(int(m_handle), bytesOfName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return factsFrom(status);
}

QStringList SourceFolder::fileNames() const
{
    // A listing of its own: one read through the folder's descriptor would move its position.
    const int fd = ::openat(int(m_handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(fd < 0 ? nullptr : ::fdopendir(fd), ::closedir);
    if (!listing) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    QStringList names;
    while (const dirent *entry = ::readdir(listing.get())) {
        struct stat status = {};
        const bool mayBeFile = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
        if (entry->d_type == DT_REG
            || (mayBeFile && ::fstatat(::dirfd(listing.get()), entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode)))
            names.append(nameFromBytes(entry->d_name));
    }
    return names;
}

bool SourceFolder::renameReplacing(const QString &from, const QString &to, QString *error) const
{
    const int fd = int(m_handle);
    if (::renameat(fd, bytesOfName(from).constData(), fd, bytesOfName(to).constData()) == 0)
        return true;
    return failWith(error, errno);
}

bool SourceFolder::renameNoReplace(const QString &from, const QString &to, QString *error) const
{
    const int fd = int(m_handle);
    const QByteArray fromName = bytesOfName(from);
    const QByteArray toName = bytesOfName(to);
    if (::renameat2(fd, fromName.constData(), fd, toName.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL: this file system has no exclusive rename; ENOSYS: the kernel has none.
    if (errno != EINVAL && errno != ENOSYS)
        return failWith(error, errno);
    // A second name refuses an existing target just as an exclusive rename does.
    if (::linkat(fd, fromName.constData(), fd, toName.constData(), 0) != 0)
        return failWith(error, errno);
    if (::unlinkat(fd, fromName.constData(), 0) != 0) {
        const int reason = errno;
        ::unlinkat(fd, toName.constData(), 0);
        return failWith(error, reason);
    }
    return true;
}

bool SourceFolder::addName(const QString &from, const QString &to, int *errorCode) const
{
    const int fd = int(m_handle);
    // Without AT_SYMLINK_FOLLOW a link that took the source's place is named, never its target.
    if (::linkat(fd, bytesOfName(from).constData(), fd, bytesOfName(to).constData(), 0) == 0)
        return true;
    if (errorCode)
        *errorCode = errno;
    return false;
}

bool SourceFolder::remove(const QString &name) const
{
    return ::unlinkat(int(m_handle), bytesOfName(name).constData(), 0) == 0;
}

void SourceFolder::flush() const
{
    // A folder opened for search only cannot be flushed; its entries reach the disk in time.
    ::fsync(int(m_handle));
}
#endif

SourceFolder::SourceFolder(SourceFolder &&other) noexcept
    : m_path(std::move(other.m_path)), m_handle(std::exchange(other.m_handle, noHandle))
{
}

SourceFolder &SourceFolder::operator=(SourceFolder &&other) noexcept
{
    std::swap(m_path, other.m_path);
    std::swap(m_handle, other.m_handle);
    return *this;
}

QString SourceFolder::filePath(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

namespace {

#ifdef Q_OS_WIN
// The name was resolved a moment ago; a reparse point that appeared since is opened, not followed.
qintptr openSourceFile(const SourceFolder &folder, const QString &name, OpenedSource::Problem *problem)
{
    const HANDLE file = openForFacts(folder.filePath(name), false, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE) {
        *problem = OpenedSource::Problem::NotFound;
        return noHandle;
    }
    return reinterpret_cast<qintptr>(file);
}

void closeSourceFile(qintptr handle)
{
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}
#else
// Whether name is how Qt reads a name in folder whose bytes are no UTF-8 (a desktop drop hands
// such names over so): each such byte reads as U+FFFD, and that text names another file or none.
bool isMisreadName(const SourceFolder &folder, const QString &name)
{
    if (!name.contains(QChar::ReplacementCharacter))
        return false;
    const QStringList names = folder.fileNames();
    return std::any_of(names.begin(), names.end(), [&name](const QString &exact) {
        return holdsStandInBytes(exact) && QFile::decodeName(bytesOfName(exact)) == name;
    });
}

// Non-blocking, so that a pipe slipped in under the source's name cannot hold the job.
qintptr openSourceFile(const SourceFolder &folder, const QString &name, OpenedSource::Problem *problem)
{
    const int fd = ::openat(int(folder.handle()), bytesOfName(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    if (errno == ELOOP)
        *problem = OpenedSource::Problem::UnsafeLink;
    else
        *problem = isMisreadName(folder, name) ? OpenedSource::Problem::NameNotUtf8 : OpenedSource::Problem::NotFound;
    return fd;
}

void closeSourceFile(qintptr handle)
{
    ::close(int(handle));
}
#endif

} // namespace

OpenedSource::OpenedSource(const QString &listedPath) : OpenedSource(fileBehind(listedPath)) {}

OpenedSource::OpenedSource(const FileBehind &behind)
    : m_path(behind.path), m_name(QFileInfo(behind.path).fileName()), m_folder(QFileInfo(behind.path).path())
{
    if (behind.unsafe) {
        m_problem = Problem::UnsafeLink;
        return;
    }
    if (!m_folder.isOpen())
        return;
    m_handle = openSourceFile(m_folder, m_name, &m_problem);
    if (m_handle == noHandle)
        return;
#ifdef Q_OS_WIN
    const std::optional<FileFacts> facts = factsOfHandle(m_handle);
    if (!facts)
        return;
    m_facts = *facts;
#else
    struct stat status = {};
    if (::fstat(int(m_handle), &status) != 0)
        return;
    m_facts = factsFrom(status);
    m_ownerId = status.st_uid;
    m_groupId = status.st_gid;
    m_mode = status.st_mode & 07777;
#endif
    m_problem = m_facts.isFile ? Problem::None : Problem::NotFound;
}

OpenedSource::~OpenedSource()
{
    close();
}

void OpenedSource::close()
{
    if (m_handle != noHandle)
        closeSourceFile(std::exchange(m_handle, noHandle));
}

QString OpenedSource::readablePath() const
{
#ifdef Q_OS_LINUX
    // Ghostscript, a child, reaches the descriptor through the process's own entry; the parent's
    // descriptors are closed in the child, and a path would follow whatever is named there now.
    static const bool procMounted = QFileInfo(QStringLiteral("/proc/self/fd")).isDir();
    if (procMounted && m_handle != noHandle)
        return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(m_handle);
#endif
    return m_path;
}

} // namespace tarvelo
