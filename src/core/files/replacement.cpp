// Safe replacement of a source PDF: the result copied beside it, then swapped into its place.
#include "files/replacement.h"

#include "files/filenames.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvelo {

namespace {

QString errorText(int code)
{
    return qt_error_string(code);
}

#ifdef Q_OS_WIN
// Written through the handle: the name beside the source may have been swapped meanwhile.
bool copyInto(const ScratchFile &beside, const QString &compressed, QString *error)
{
    QFile from(compressed);
    if (!from.open(QIODevice::ReadOnly)) {
        *error = from.errorString();
        return false;
    }
    const HANDLE to = reinterpret_cast<HANDLE>(beside.handle());
    while (!from.atEnd()) {
        const QByteArray block = from.read(1 << 20);
        DWORD written = 0;
        if (block.isEmpty() || !::WriteFile(to, block.constData(), DWORD(block.size()), &written, nullptr)
            || written != DWORD(block.size())) {
            *error = block.isEmpty() ? from.errorString() : errorText(int(::GetLastError()));
            return false;
        }
    }
    return true;
}

// The result stands in for the original: it takes its read-only attribute, through the handle.
// The data must be on disk before the source's name points at it: after a power cut, a file
// system that writes names before data could otherwise show an empty file under that name.
bool finish(const ScratchFile &beside, const OpenedSource &source, QString *error)
{
    const HANDLE file = reinterpret_cast<HANDLE>(beside.handle());
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = (source.mode() & FILE_ATTRIBUTE_READONLY) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) || !::FlushFileBuffers(file)) {
        *error = errorText(int(::GetLastError()));
        return false;
    }
    return true;
}

bool hardLinksUnsupported(int code)
{
    return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
}
#else
bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t step = ::write(fd, data, size_t(size));
        if (step < 0 && errno != EINTR)
            return false;
        data += std::max<ssize_t>(step, 0);
        size -= std::max<ssize_t>(step, 0);
    }
    return true;
}

bool copyInto(const ScratchFile &beside, const QString &compressed, QString *error)
{
    const int from = ::open(bytesOfName(compressed).constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        *error = errorText(errno);
        return false;
    }
    QByteArray block(1 << 20, Qt::Uninitialized);
    bool copied = false;
    for (;;) {
        const ssize_t got = ::read(from, block.data(), size_t(block.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || !writeAll(int(beside.handle()), block.constData(), got)) {
            copied = got == 0;
            break;
        }
    }
    if (!copied)
        *error = errorText(errno);
    ::close(from);
    return copied;
}

// The result stands in for the original: its owner and group where this process may give them
// (only root may give a file away), then exactly its mode, since a change of owner clears set-id
// bits. All through the descriptor: the name beside the source may have been swapped meanwhile.
// The data must be on disk before the source's name points at it: after a power cut, a file
// system that writes names before data could otherwise show an empty file under that name.
bool finish(const ScratchFile &beside, const OpenedSource &source, QString *error)
{
    const int fd = int(beside.handle());
    [[maybe_unused]] const bool givenAway = ::fchown(fd, source.ownerId(), source.groupId()) == 0;
    if (::fchmod(fd, mode_t(source.mode())) != 0 || ::fsync(fd) != 0) {
        *error = errorText(errno);
        return false;
    }
    return true;
}

// Linux says EPERM on file systems without hard links (FAT); others say "not supported".
bool hardLinksUnsupported(int code)
{
    return code == EPERM || code == EOPNOTSUPP || code == ENOTSUP || code == ENOSYS;
}
#endif

// What the source's name holds now, against what the job opened there.
enum class AtSourceName { Vacant, Original, SomethingElse };

AtSourceName whatIsAtSourceName(const OpenedSource &source)
{
    const std::optional<FileFacts> now = source.folder().factsOf(source.name());
    if (!now)
        return AtSourceName::Vacant;
    const bool original = source.problem() == OpenedSource::Problem::None && now->isSameFileAs(source.facts());
    return original ? AtSourceName::Original : AtSourceName::SomethingElse;
}

// Whether the scratch name still holds the file this job wrote through its descriptor.
bool stillOurs(const SourceFolder &folder, const ScratchFile &beside)
{
    const std::optional<FileFacts> named = folder.factsOf(beside.name());
    const std::optional<FileFacts> written = factsOfHandle(beside.handle());
    return named && written && named->isFile && named->isSameFileAs(*written);
}

Replacement discard(const QString &compressed, ReplacementResult result, const QString &error)
{
    QFile::remove(compressed);
    return {result, 0, error};
}

Replacement replacedAt(const OpenedSource &source, OriginalFate original)
{
    const std::optional<FileFacts> now = source.folder().factsOf(source.name());
    return {ReplacementResult::Replaced, now ? now->size : 0, {}, original};
}

struct BackupStep
{
    bool done = false;
    bool linked = false; // the backup is a second name of the original, not its only one
    QString error;
};

// Gives the original its backup name as a second name where hard links exist, else by an
// exclusive rename: either way it is never nameless, and an existing backup is never replaced.
BackupStep nameOriginalAsBackup(const SourceFolder &folder, const QString &sourceName, const QString &backupName)
{
    int code = 0;
    if (folder.addName(sourceName, backupName, &code))
        return {true, true, {}};
    if (!hardLinksUnsupported(code))
        return {false, false, errorText(code)};
    QString error;
    const bool renamed = folder.renameNoReplace(sourceName, backupName, &error);
    return {renamed, false, error};
}

void undoBackupStep(const BackupStep &step, const SourceFolder &folder, const QString &sourceName,
                    const QString &backupName)
{
    if (step.linked)
        folder.remove(backupName);
    else
        folder.renameNoReplace(backupName, sourceName);
}

bool swapInKeepingOriginal(const SourceFolder &folder, const QString &sourceName, const QString &scratchName,
                           const QString &backupName, Replacement *refusal)
{
    const BackupStep step = nameOriginalAsBackup(folder, sourceName, backupName);
    if (!step.done) {
        const bool taken = folder.factsOf(backupName).has_value();
        *refusal = {taken ? ReplacementResult::BackupNameTaken : ReplacementResult::Failed, 0, step.error};
        return false;
    }
    if (!folder.renameReplacing(scratchName, sourceName, &refusal->error)) {
        undoBackupStep(step, folder, sourceName, backupName);
        return false;
    }
    return true;
}

// The last step: the finished file beside the source takes the source's name.
Replacement swapIn(OpenedSource &source, ScratchFile &beside, const QString &backupName, bool deleteSource)
{
    const SourceFolder &folder = source.folder();
    const AtSourceName atSource = whatIsAtSourceName(source);
    if (atSource == AtSourceName::SomethingElse)
        return {ReplacementResult::Failed, 0, QStringLiteral("Another file took the source's name during the run")};
    if (!stillOurs(folder, beside))
        return {ReplacementResult::Failed, 0, QStringLiteral("The file beside the source was replaced during the run")};
    Replacement refusal;
    const QString scratchName = beside.handOver();
#ifdef Q_OS_WIN
    source.close();
#endif
    // Moved away during the run: whatever appears at its name from now on is kept.
    const OriginalFate original = atSource == AtSourceName::Vacant ? OriginalFate::MovedAway
                                  : deleteSource                   ? OriginalFate::Deleted
                                                                   : OriginalFate::KeptAsBackup;
    const bool swapped = original == OriginalFate::MovedAway ? folder.renameNoReplace(scratchName, source.name(), &refusal.error)
                         : original == OriginalFate::Deleted ? folder.renameReplacing(scratchName, source.name(), &refusal.error)
                                                             : swapInKeepingOriginal(folder, source.name(), scratchName, backupName, &refusal);
    if (!swapped) {
        folder.remove(scratchName);
        return refusal;
    }
    folder.flush();
    return replacedAt(source, original);
}

} // namespace

Replacement replaceSource(OpenedSource &source, ScratchFile &beside, const QString &compressed,
                          const QString &backupName, bool deleteSource)
{
    if (beside.name().isEmpty())
        return discard(compressed, ReplacementResult::Failed, QStringLiteral("The source's folder takes no new file"));
    const AtSourceName atSource = whatIsAtSourceName(source);
    if (atSource == AtSourceName::SomethingElse)
        return discard(compressed, ReplacementResult::Failed, QStringLiteral("Another file is at the source's name"));
    if (atSource == AtSourceName::Original && !savesEnough(source.facts().size, QFileInfo(compressed).size())) {
        QFile::remove(compressed);
        return {ReplacementResult::NotSmaller, source.facts().size, {}};
    }
    QString error;
    if (!copyInto(beside, compressed, &error) || !finish(beside, source, &error))
        return discard(compressed, ReplacementResult::Failed, error);
    QFile::remove(compressed);
    return swapIn(source, beside, backupName, deleteSource);
}

} // namespace tarvelo
