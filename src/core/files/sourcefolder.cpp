// A source's folder reached through its descriptor, and the source file opened in it.
#include "files/sourcefolder.h"

#include "files/filenames.h"
#include "files/pathrules.h"
#include "files/sourcefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <winternl.h>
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

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD folderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// NTFS's and ReFS's file ids are whole only in FILE_ID_INFO; FAT has none, only the older index.
// (Wine also answers FILE_ID_INFO from the open file alone, where it finds the volume of the older
// index by the name the file was opened under, which a moved folder makes lead elsewhere.)
bool identify(HANDLE file, FileFacts *facts)
{
    FILE_ID_INFO id = {};
    if (::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
        facts->volume = id.VolumeSerialNumber;
        std::memcpy(&facts->file, id.FileId.Identifier, sizeof facts->file);
        std::memcpy(&facts->fileHigh, id.FileId.Identifier + sizeof facts->file, sizeof facts->fileHigh);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(file, &info))
        return false;
    facts->volume = info.dwVolumeSerialNumber;
    facts->file = quint64(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

std::optional<FileFacts> factsOfWindowsHandle(HANDLE file)
{
    FileFacts facts;
    FILE_STANDARD_INFO standard = {};
    FILE_ATTRIBUTE_TAG_INFO kind = {};
    if (file == INVALID_HANDLE_VALUE || !identify(file, &facts)
        || !::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)
        || !::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &kind, sizeof kind))
        return std::nullopt;
    facts.names = standard.NumberOfLinks;
    facts.size = standard.EndOfFile.QuadPart;
    // The tag tells a link from a reparse point that is a file or folder proper (a cloud file).
    facts.isLink = (kind.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkReparseTag(kind.ReparseTag);
    facts.isFolder = !facts.isLink && (kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    facts.isFile = !facts.isLink && !facts.isFolder;
    return facts;
}

HANDLE openForFacts(const QString &path, bool followLinks, DWORD access)
{
    const QString native = QDir::toNativeSeparators(path);
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return ::CreateFileW(nativeName(native), access, shareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Facts of name in folder, taken through a handle opened for them alone.
std::optional<FileFacts> factsBelow(qintptr folder, const QString &name)
{
    const HANDLE file = reinterpret_cast<HANDLE>(openInFolder(folder, name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0));
    const std::optional<FileFacts> facts = factsOfWindowsHandle(file);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    return facts;
}

// The folder at an absolute path, opened one folder at a time from its drive or share without
// following any reparse point on the way: one that is a link makes the folder unopened.
HANDLE openWithoutLinks(const QString &path)
{
    const PathSteps steps = windowsPathSteps(path);
    if (!steps.absolute)
        return INVALID_HANDLE_VALUE;
    HANDLE folder = ::CreateFileW(nativeName(QDir::toNativeSeparators(steps.root + u'/')), folderAccess, shareAll,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    for (const QString &name : steps.names) {
        if (folder == INVALID_HANDLE_VALUE)
            break;
        const HANDLE next = reinterpret_cast<HANDLE>(
            openInFolder(reinterpret_cast<qintptr>(folder), name, folderAccess, FILE_OPEN, FILE_DIRECTORY_FILE));
        ::CloseHandle(folder);
        folder = next;
        const std::optional<FileFacts> facts = factsOfWindowsHandle(folder);
        if (folder != INVALID_HANDLE_VALUE && (!facts || facts->isLink)) {
            ::CloseHandle(folder);
            folder = INVALID_HANDLE_VALUE;
        }
    }
    return folder;
}

// Gives the file named from in folder the name to there, in place of its name (rename) or as
// another one (hard link). Both names are taken relative to the folder's handle, and from is
// opened as itself, so neither can lead out of the folder. A Windows error, or 0.
DWORD setNameBelow(qintptr folder, const QString &from, const QString &to, FILE_INFORMATION_CLASS how, bool replace)
{
    // What MoveFileEx and CreateHardLinkW open a file with; write-through as MOVEFILE_WRITE_THROUGH.
    const ACCESS_MASK access = how == FileRenameInformation ? DELETE : FILE_WRITE_ATTRIBUTES;
    int error = 0;
    const qintptr file = openInFolder(folder, from, access | FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_WRITE_THROUGH, &error);
    if (file == noHandle)
        return DWORD(error);
    // FILE_RENAME_INFO is laid out as the system's rename and link information both.
    QByteArray buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t), '\0');
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = replace;
    info->RootDirectory = reinterpret_cast<HANDLE>(folder);
    info->FileNameLength = DWORD(to.size() * sizeof(wchar_t));
    std::copy_n(nativeName(to), to.size(), info->FileName);
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status = ::NtSetInformationFile(reinterpret_cast<HANDLE>(file), &io, info, ULONG(buffer.size()), how);
    ::CloseHandle(reinterpret_cast<HANDLE>(file));
    return NT_SUCCESS(status) ? 0 : ::RtlNtStatusToDosError(status);
}

bool succeeded(DWORD error, QString *errorText)
{
    if (error != 0 && errorText)
        *errorText = qt_error_string(int(error));
    return error == 0;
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
qintptr openInFolder(qintptr folder, const QString &name, quint32 access, quint32 disposition, quint32 options,
                     int *errorCode)
{
    UNICODE_STRING text = {};
    text.Buffer = const_cast<PWSTR>(nativeName(name));
    text.Length = text.MaximumLength = USHORT(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes = {};
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, reinterpret_cast<HANDLE>(folder), nullptr);
    IO_STATUS_BLOCK io = {};
    HANDLE file = INVALID_HANDLE_VALUE;
    const NTSTATUS status =
        ::NtCreateFile(&file, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, shareAll, disposition,
                       options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(status))
        return reinterpret_cast<qintptr>(file);
    if (errorCode)
        *errorCode = int(::RtlNtStatusToDosError(status));
    return noHandle;
}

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

SourceFolder::SourceFolder(const QString &path)
    : m_path(path), m_handle(reinterpret_cast<qintptr>(openWithoutLinks(path)))
{
}

SourceFolder::~SourceFolder()
{
    if (m_handle != noHandle)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool SourceFolder::isOpen() const
{
    return m_handle != noHandle;
}

std::optional<FileFacts> SourceFolder::factsOf(const QString &name) const
{
    return factsBelow(m_handle, name);
}

QStringList SourceFolder::fileNames() const
{
    return QDir(m_path).entryList(QDir::Files | QDir::Hidden);
}

bool SourceFolder::renameReplacing(const QString &from, const QString &to, QString *error) const
{
    return succeeded(setNameBelow(m_handle, from, to, FileRenameInformation, true), error);
}

bool SourceFolder::renameNoReplace(const QString &from, const QString &to, QString *error) const
{
    return succeeded(setNameBelow(m_handle, from, to, FileRenameInformation, false), error);
}

bool SourceFolder::addName(const QString &from, const QString &to, int *errorCode) const
{
    const DWORD error = setNameBelow(m_handle, from, to, FileLinkInformation, false);
    if (errorCode)
        *errorCode = int(error);
    return error == 0;
}

bool SourceFolder::remove(const QString &name) const
{
    const HANDLE file = reinterpret_cast<HANDLE>(openInFolder(m_handle, name, DELETE, FILE_OPEN, 0));
    if (file == INVALID_HANDLE_VALUE)
        return false;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    const bool removed = ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    ::CloseHandle(file);
    return removed;
}

// Every rename and second name is made through a handle opened with write-through.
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
// The name was resolved a moment ago; a link that appeared there since is opened as itself.
qintptr openSourceFile(const SourceFolder &folder, const QString &name, OpenedSource::Problem *problem)
{
    const qintptr file = openInFolder(folder.handle(), name, GENERIC_READ, FILE_OPEN, 0);
    if (file == noHandle)
        *problem = OpenedSource::Problem::NotFound;
    return file;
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
    FILE_BASIC_INFO basic = {};
    if (!facts || !::GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(m_handle), FileBasicInfo, &basic, sizeof basic))
        return;
    m_facts = *facts;
    m_mode = basic.FileAttributes;
    if (m_facts.isLink) {
        m_problem = Problem::UnsafeLink;
        return;
    }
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

namespace {

// The process's own entry for a descriptor, which a child reaches too; empty where there is none.
QString ownEntryOf(qintptr handle)
{
#ifdef Q_OS_LINUX
    static const bool procMounted = QFileInfo(QStringLiteral("/proc/self/fd")).isDir();
    if (procMounted && handle != noHandle)
        return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(handle);
#else
    Q_UNUSED(handle);
#endif
    return {};
}

// Reads the opened file from its start, at offsets of its own, so its position does not matter.
bool copyOpenedFile(qintptr handle, QFile &into)
{
    std::vector<char> buffer(1 << 20);
    for (qint64 offset = 0;;) {
#ifdef Q_OS_WIN
        OVERLAPPED at{};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD read = 0;
        if (!::ReadFile(HANDLE(handle), buffer.data(), DWORD(buffer.size()), &read, &at))
            return ::GetLastError() == ERROR_HANDLE_EOF;
#else
        const ssize_t read = ::pread(int(handle), buffer.data(), buffer.size(), off_t(offset));
        if (read < 0)
            return false;
#endif
        if (read == 0)
            return true;
        if (into.write(buffer.data(), qint64(read)) != qint64(read))
            return false;
        offset += qint64(read);
    }
}

} // namespace

QString OpenedSource::readablePath() const
{
    // Ghostscript, a child, reaches the descriptor through the process's own entry; the parent's
    // descriptors are closed in the child, and a path would follow whatever is named there now.
    const QString ownEntry = ownEntryOf(m_handle);
    if (!ownEntry.isEmpty())
        return ownEntry;
    return m_readableCopy.isEmpty() ? m_path : m_readableCopy;
}

bool OpenedSource::keepReadableCopyIn(const QString &folder)
{
    if (m_handle == noHandle || !ownEntryOf(m_handle).isEmpty())
        return m_handle != noHandle;
    QFile copy(QDir(folder).filePath(QStringLiteral("source.pdf")));
    if (folder.isEmpty() || !copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || !copyOpenedFile(m_handle, copy)) {
        copy.remove();
        return false;
    }
    m_readableCopy = copy.fileName();
    return true;
}

} // namespace tarvelo
