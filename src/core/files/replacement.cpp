// Safe replacement of a source PDF: scratch output, swap into place, atomic renames.
#include "files/replacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tarvelo {

namespace {

bool failWith(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// The compressed file stands in for the original: it takes its owner and group where this process
// may give them, then its permissions (a change of owner may clear set-id bits).
void standInFor(const QString &compressed, const QFileInfo &original)
{
#ifndef Q_OS_WIN
    // Only root may give a file away; anyone else leaves the result their own, as before.
    [[maybe_unused]] const bool givenAway =
        ::chown(QFile::encodeName(compressed).constData(), original.ownerId(), original.groupId()) == 0;
#endif
    QFile::setPermissions(compressed, original.permissions());
}

// The data must be on disk before the source's name points at it: after a power cut, a file
// system that writes names before data could otherwise show an empty file under that name.
bool flushFile(const QString &path, QString *error)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return failWith(error, qt_error_string(int(::GetLastError())));
    const bool flushed = ::FlushFileBuffers(file);
    const DWORD reason = ::GetLastError();
    ::CloseHandle(file);
    return flushed || failWith(error, qt_error_string(int(reason)));
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failWith(error, qt_error_string(errno));
    const bool flushed = ::fsync(fd) == 0;
    const int reason = errno;
    ::close(fd);
    return flushed || failWith(error, qt_error_string(reason));
#endif
}

// The renames themselves reach the disk: on Windows every move is made with write-through.
void flushFolder([[maybe_unused]] const QString &folder)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
#endif
}

// A dangling link or a folder takes a name just as a file does.
bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

Replacement discard(const QString &compressed, ReplacementResult result, const QString &error)
{
    QFile::remove(compressed);
    return {result, 0, error};
}

Replacement replacedAt(const QString &source)
{
    return {ReplacementResult::Replaced, QFileInfo(source).size(), {}};
}

#ifdef Q_OS_WIN
bool moveFile(const QString &from, const QString &to, DWORD flags, QString *error)
{
    const QString nativeFrom = QDir::toNativeSeparators(from);
    const QString nativeTo = QDir::toNativeSeparators(to);
    if (::MoveFileExW(reinterpret_cast<const wchar_t *>(nativeFrom.utf16()),
                      reinterpret_cast<const wchar_t *>(nativeTo.utf16()), flags | MOVEFILE_WRITE_THROUGH))
        return true;
    return failWith(error, qt_error_string(int(::GetLastError())));
}
#endif

// Linux says EPERM on file systems without hard links (FAT); others say "not supported".
bool hardLinksUnsupported(const std::error_code &ec)
{
    return ec == std::errc::operation_not_permitted || ec == std::errc::operation_not_supported
        || ec == std::errc::not_supported || ec == std::errc::function_not_supported;
}

struct BackupStep
{
    bool done = false;
    bool linked = false; // the backup is a second name of the original, not its only one
    QString error;
};

// Gives the original its backup name as a second name where hard links exist, else by an
// exclusive rename: either way it is never nameless, and an existing backup is never replaced.
BackupStep nameOriginalAsBackup(const QString &source, const QString &backup)
{
    std::error_code ec;
    std::filesystem::create_hard_link(QFileInfo(source).filesystemFilePath(), QFileInfo(backup).filesystemFilePath(), ec);
    if (!ec)
        return {true, true, {}};
    if (!hardLinksUnsupported(ec))
        return {false, false, qt_error_string(ec.value())};
    QString error;
    const bool renamed = renameNoReplace(source, backup, &error);
    return {renamed, false, error};
}

void undoBackupStep(const BackupStep &step, const QString &source, const QString &backup)
{
    if (step.linked)
        QFile::remove(backup);
    else
        renameNoReplace(backup, source);
}

Replacement replaceDroppingOriginal(const QString &source, const QString &compressed)
{
    QString error;
    if (!renameReplacing(compressed, source, &error))
        return discard(compressed, ReplacementResult::Failed, error);
    return replacedAt(source);
}

Replacement replaceKeepingOriginal(const QString &source, const QString &compressed, const QString &backup)
{
    const BackupStep step = nameOriginalAsBackup(source, backup);
    if (!step.done)
        return discard(compressed, occupied(backup) ? ReplacementResult::BackupNameTaken : ReplacementResult::Failed,
                       step.error);
    QString error;
    if (!renameReplacing(compressed, source, &error)) {
        undoBackupStep(step, source, backup);
        return discard(compressed, ReplacementResult::Failed, error);
    }
    return replacedAt(source);
}

// The source was moved away during the run: whatever appeared at its path since is kept.
Replacement placeAtVacantSource(const QString &source, const QString &compressed)
{
    QString error;
    if (!renameNoReplace(compressed, source, &error))
        return discard(compressed, ReplacementResult::Failed, error);
    return replacedAt(source);
}

} // namespace

Replacement replaceSource(const QString &source, const QString &compressed, const QString &backup, bool deleteSource)
{
    const bool sourceThere = occupied(source);
    if (sourceThere) {
        const QFileInfo original(source);
        // A folder cannot be linked, and renaming it to the backup name would move it away.
        if (original.isDir()) {
            return discard(compressed, ReplacementResult::Failed,
                           QStringLiteral("A folder is in the source's place"));
        }
        if (!savesEnough(original.size(), QFileInfo(compressed).size())) {
            QFile::remove(compressed);
            return {ReplacementResult::NotSmaller, original.size(), {}};
        }
        standInFor(compressed, original);
    }
    QString error;
    if (!flushFile(compressed, &error))
        return discard(compressed, ReplacementResult::Failed, error);
    const Replacement replacement = !sourceThere ? placeAtVacantSource(source, compressed)
                                    : deleteSource ? replaceDroppingOriginal(source, compressed)
                                                   : replaceKeepingOriginal(source, compressed, backup);
    if (replacement.result == ReplacementResult::Replaced)
        flushFolder(QFileInfo(source).absolutePath());
    return replacement;
}

bool renameReplacing(const QString &from, const QString &to, QString *error)
{
#ifdef Q_OS_WIN
    return moveFile(from, to, MOVEFILE_REPLACE_EXISTING, error);
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return failWith(error, qt_error_string(errno));
#endif
}

bool renameNoReplace(const QString &from, const QString &to, QString *error)
{
#ifdef Q_OS_WIN
    return moveFile(from, to, 0, error);
#else
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, fromName.constData(), AT_FDCWD, toName.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL: this file system has no exclusive rename; ENOSYS: the kernel has none.
    if (errno != EINVAL && errno != ENOSYS)
        return failWith(error, qt_error_string(errno));
#endif
    // A second name refuses an existing target just as an exclusive rename does.
    if (::link(fromName.constData(), toName.constData()) != 0)
        return failWith(error, qt_error_string(errno));
    if (::unlink(fromName.constData()) != 0) {
        const int reason = errno;
        ::unlink(toName.constData());
        return failWith(error, qt_error_string(reason));
    }
    return true;
#endif
}

} // namespace tarvelo
