// Scratch files beside a source and Ghostscript's scratch folders: each is locked by the process
// that uses it for as long as it uses it, so a later run removes what a dead run left behind and
// never touches what a live one (of this process or another) is still writing.
#pragma once

#include <QString>
#include <optional>

namespace tarvelo {

// A lock on one file, held until the object goes; the system drops it when the process dies,
// however it dies, so a lock nobody holds proves that its file was abandoned.
class FileLock
{
public:
    // Creates path as a new empty file and locks it. Empty when the name is taken, when a remover
    // took the new file first, or when the folder refuses the file (then refused is set).
    static std::optional<FileLock> createLocked(const QString &path, bool *refused = nullptr);
    // Locks the existing file at path when no one holds its lock; empty otherwise.
    static std::optional<FileLock> takeAbandoned(const QString &path);

    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&other) noexcept;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock();

private:
    explicit FileLock(qintptr handle) : m_handle(handle) {}
    void release();

    qintptr m_handle; // a file descriptor, or a Windows HANDLE
};

// Ghostscript's output or the restored copy, ".Report.pdf.XXXXXX.part" beside the source, locked
// for the life of the object and removed with it unless handed over.
class ScratchFile
{
public:
    // path() is empty when the folder takes no new file.
    explicit ScratchFile(const QString &sourcePath);
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    const QString &path() const { return m_path; }
    // The replacement disposes of the file whatever it decides, so the guard stands down; the lock
    // stays until the object goes, past the rename that puts the file in the source's place.
    const QString &handOver();

private:
    QString m_path;
    std::optional<FileLock> m_lock;
    bool m_handedOver = false;
};

// Removes the scratch files in folder that no live process holds.
void removeAbandonedScratchFiles(const QString &folder);

// A folder for Ghostscript's own scratch files (its TMPDIR) in the system's temp folder, beside
// the lock file that marks it as in use ("tarvelo-gs-XXXXXX" and "tarvelo-gs-XXXXXX.lock").
// The first one a process makes removes the folders of dead runs; the folder goes with the object.
class GhostscriptScratchFolder
{
public:
    GhostscriptScratchFolder();
    ~GhostscriptScratchFolder();
    GhostscriptScratchFolder(const GhostscriptScratchFolder &) = delete;
    GhostscriptScratchFolder &operator=(const GhostscriptScratchFolder &) = delete;
    // Empty when no folder could be made.
    const QString &path() const { return m_path; }

private:
    std::optional<FileLock> m_lock;
    QString m_path;
};

// Removes the Ghostscript scratch folders in parent whose runs have died.
void removeAbandonedGhostscriptFolders(const QString &parent);

} // namespace tarvelo
