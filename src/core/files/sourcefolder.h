// A source's folder, opened once and reached through its descriptor (or HANDLE) from then on, and
// the source file in it, opened when its job starts. Other people may write in that folder: every
// later step that writes, renames or removes there names a file inside the opened folder and never
// follows a link, so a link slipped in place of a scratch file, the source or the folder itself
// during a run leads nowhere.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace tarvelo {

struct FileBehind;

// What the file system says of one name, without following it if it is a link.
struct FileFacts
{
    quint64 volume = 0;
    quint64 file = 0; // volume and file number: equal for every name of a file
    quint64 fileHigh = 0; // Windows: the upper half of a 128-bit file id (ReFS)
    quint64 names = 0;
    qint64 size = 0;
    bool isFile = false;
    bool isFolder = false;
    bool isLink = false;

    bool isSameFileAs(const FileFacts &other) const
    {
        return volume == other.volume && file == other.file && fileHigh == other.fileHigh;
    }
};

// Facts of the file at path; followLinks decides whether a link's facts or its target's are given.
std::optional<FileFacts> factsOfPath(const QString &path, bool followLinks);

// Facts of an open file: a descriptor, or a Windows HANDLE.
std::optional<FileFacts> factsOfHandle(qintptr handle);

#ifdef Q_OS_WIN
// Opens name in the folder whose HANDLE is given as itself: a link there is opened, never
// followed, and the name cannot lead out of the folder. access, disposition and options are
// NtCreateFile's. A HANDLE, or -1 with the Windows error in errorCode.
qintptr openInFolder(qintptr folder, const QString &name, quint32 access, quint32 disposition, quint32 options,
                     int *errorCode = nullptr);
#endif

// Whether a folder, or a file, is at path, links followed. On Linux the path may hold any bytes
// (files/filenames.h); on Windows Qt answers, as it knows the kinds of reparse points.
bool isFolderAt(const QString &path);
bool isFileAt(const QString &path);

// The path with every link resolved and no "." or ".." left; empty when it leads nowhere.
QString canonicalPathOf(const QString &path);

// The path made absolute against the current folder, with no "." or ".." left (links stay).
QString absolutePathOf(const QString &path);

class SourceFolder
{
public:
    // Opens the folder at an absolute path that holds no links: the path is walked one folder at a
    // time without following any, so a link put in place of one of them makes the folder unopened.
    explicit SourceFolder(const QString &path);
    ~SourceFolder();
    SourceFolder(SourceFolder &&other) noexcept;
    SourceFolder &operator=(SourceFolder &&other) noexcept;
    SourceFolder(const SourceFolder &) = delete;
    SourceFolder &operator=(const SourceFolder &) = delete;

    bool isOpen() const;
    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const;

    std::optional<FileFacts> factsOf(const QString &name) const;
    // The names of the files in it (links to files too), hidden ones included.
    QStringList fileNames() const;
    // Atomically renames `from` to `to`, replacing a file at `to`.
    bool renameReplacing(const QString &from, const QString &to, QString *error = nullptr) const;
    // Renames `from` to `to` but fails, touching nothing, when anything exists at `to`.
    bool renameNoReplace(const QString &from, const QString &to, QString *error = nullptr) const;
    // Gives the file named `from` the second name `to`, which must be free. errorCode is the
    // system's (errno, or a Windows error) so that a caller can tell "not supported here" apart.
    bool addName(const QString &from, const QString &to, int *errorCode = nullptr) const;
    bool remove(const QString &name) const;
    // The folder's new entries reach the disk: on Windows every rename is made with write-through.
    void flush() const;

    // A descriptor or HANDLE of the folder, for the few calls made relative to it; -1 when unopened.
    qintptr handle() const { return m_handle; }

private:
    QString m_path;
    qintptr m_handle = -1;
};

// A job's source: the file the listed path leads to, opened when the job starts and held open until
// it ends, so that qpdf and Ghostscript read exactly this file even if its name is changed.
class OpenedSource
{
public:
    enum class Problem {
        None,
        NotFound,   // nothing is there, or it is not a regular file
        UnsafeLink, // a link on the way was put there by someone the program must not trust
        NameNotUtf8, // the file is there, but the path reads the bytes of its name that are no UTF-8
                     // as U+FFFD (as a desktop drop hands such names over), so it names no file
    };

    explicit OpenedSource(const QString &listedPath);
    explicit OpenedSource(const FileBehind &behind);
    ~OpenedSource();
    OpenedSource(const OpenedSource &) = delete;
    OpenedSource &operator=(const OpenedSource &) = delete;

    Problem problem() const { return m_problem; }
    // The file behind the listed path, as a path of its folder.
    const QString &path() const { return m_path; }
    const QString &name() const { return m_name; }
    const SourceFolder &folder() const { return m_folder; }
    // A name that reaches exactly the opened file, for qpdf and for Ghostscript (a child process):
    // on Linux the process's own entry for its descriptor; elsewhere the copy that
    // keepReadableCopyIn made, or before that the path.
    QString readablePath() const;
    // Where no name reaches the opened file itself (Windows), copies it, read through its handle,
    // into folder (the job's own), so that a name changed during the job changes nothing that is
    // read. False when the copy could not be made.
    bool keepReadableCopyIn(const QString &folder);
    // Facts of the opened file itself, taken when it was opened.
    const FileFacts &facts() const { return m_facts; }
    // POSIX only.
    quint32 ownerId() const { return m_ownerId; }
    quint32 groupId() const { return m_groupId; }
    // The permission bits, set-id and sticky bits included, as the result must take them; on
    // Windows its attributes (FILE_ATTRIBUTE_…).
    quint32 mode() const { return m_mode; }

    // Lets go of the file. Windows refuses to put another file at the name of a file that is
    // open, so the last step of a replacement closes it first; its facts stay.
    void close();

private:
    Problem m_problem = Problem::NotFound;
    QString m_path;
    QString m_name;
    SourceFolder m_folder;
    qintptr m_handle = -1;
    QString m_readableCopy;
    FileFacts m_facts;
    quint32 m_ownerId = 0;
    quint32 m_groupId = 0;
    quint32 m_mode = 0;
};

} // namespace tarvelo
