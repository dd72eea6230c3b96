// Scratch files beside a source and Ghostscript's scratch folders: each is locked by the process
// that uses it for as long as it uses it, so a later run removes what a dead run left behind and
// never touches what a live one (of this process or another) is still writing.
#pragma once

#include "files/sourcefolder.h"

#include <QString>
#include <optional>

namespace tarvelo {

// A lock on one file, held until the object goes; the system drops it when the process dies,
// however it dies, so a lock nobody holds proves that its file was abandoned.
class FileLock
{
public:
    // Creates path as a new empty file, open for writing, and locks it. Empty when the name is
    // taken, when a remover took the new file first, or when the folder refuses the file (then
    // refused is set). A link at path is never followed.
    static std::optional<FileLock> createLocked(const QString &path, bool *refused = nullptr);
    static std::optional<FileLock> createLocked(const SourceFolder &folder, const QString &name,
                                                bool *refused = nullptr);
    // Locks the existing file at name in folder when no one holds its lock; empty otherwise.
    static std::optional<FileLock> takeAbandoned(const SourceFolder &folder, const QString &name);
    static std::optional<FileLock> takeAbandoned(const QString &path);

    // The file's descriptor, or its Windows HANDLE.
    qintptr handle() const { return m_handle; }

    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&other) noexcept;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock();

private:
    explicit FileLock(qintptr handle) : m_handle(handle) {}
    static std::optional<FileLock> lockOf(qintptr handle);
    void release();

    qintptr m_handle; // a file descriptor, or a Windows HANDLE
};

// The file that takes the source's place, ".Report.pdf.XXXXXX.part" beside the source: made
// empty when the job starts, so that a folder that takes no file fails before Ghostscript runs,
// and written through its descriptor only. Locked for the life of the object and removed with it
// unless handed over. The folder must outlive it.
class ScratchFile
{
public:
    // name() and path() are empty when the folder takes no new file.
    ScratchFile(const SourceFolder &folder, const QString &sourceName);
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    const QString &name() const { return m_name; }
    QString path() const;
    // The file's descriptor, or its Windows HANDLE; valid while name() is not empty.
    qintptr handle() const { return m_lock ? m_lock->handle() : -1; }
    // The replacement disposes of the file whatever it decides, so the guard stands down; the lock
    // stays until the object goes, past the rename that puts the file in the source's place.
    const QString &handOver();

private:
    const SourceFolder &m_folder;
    QString m_name;
    std::optional<FileLock> m_lock;
    bool m_handedOver = false;
};

// Removes the scratch files in folder that no live process holds.
void removeAbandonedScratchFiles(const SourceFolder &folder);

// A folder of this process's alone (mode 0700) in the system's temp folder, where Ghostscript writes
// its output and its own scratch files (its TMPDIR) and the restored copy is written: no one else
// can put a link there. Beside it is the lock file that marks it as in use ("tarvelo-gs-XXXXXX"
// and "tarvelo-gs-XXXXXX.lock").
// The first one a process makes removes the folders of dead runs; the folder goes with the object.
// One object may serve many runs in turn, emptied between them.
class GhostscriptScratchFolder
{
public:
    GhostscriptScratchFolder();
    ~GhostscriptScratchFolder();
    GhostscriptScratchFolder(const GhostscriptScratchFolder &) = delete;
    GhostscriptScratchFolder &operator=(const GhostscriptScratchFolder &) = delete;
    // Empty when no folder could be made.
    const QString &path() const { return m_path; }
    // Removes everything in the folder; the folder and its lock stay.
    void empty() const;

private:
    std::optional<FileLock> m_lock;
    QString m_path;
};

// Removes the Ghostscript scratch folders in parent whose runs have died.
void removeAbandonedGhostscriptFolders(const QString &parent);

} // namespace tarvelo
