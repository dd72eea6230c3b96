// Rules about file paths: the PDF extension, when two listed paths are the same file,
// and the name a kept source file ends under.
#pragma once

#include <QString>
#include <QStringList>

namespace tarvelo {

// Whether letter case tells two paths apart. Windows file systems ignore case;
// Linux file systems keep Scan.pdf and scan.pdf as two files.
enum class PathCase { Insensitive, Sensitive };

constexpr PathCase platformPathCase()
{
#ifdef Q_OS_WIN
    return PathCase::Insensitive;
#else
    return PathCase::Sensitive;
#endif
}

// True when the name's extension (from its last "." after the last separator)
// is ".pdf" in any letter case. "Report.PDF" and ".pdf" qualify, "a.pdfx" does not.
bool hasPdfExtension(const QString &path);

// The form under which paths are compared: two paths are the same listed file
// exactly when their compared forms are equal, so the form can key a hash.
QString comparedPathForm(const QString &path, PathCase pathCase);

// The source path with its extension dropped and "_old.pdf" appended:
// C:\docs\Report.PDF gives C:\docs\Report_old.pdf.
QString backupNameFor(const QString &path);

// The longest file name the file systems in use hold: 255 bytes on Linux, 255 UTF-16 units on
// NTFS. The source's name may already come close; the names made from it must not pass it.
inline constexpr qsizetype longestFileName = 255;

// The length of a file name as its file system counts it: the bytes of its encoded form on
// Linux, UTF-16 units on Windows.
qsizetype fileNameLength(const QString &name);

// stem + ending, with stem cut short at its end (never inside a character) when the whole would
// be longer than longestFileName.
QString fittedFileName(const QString &stem, const QString &ending);

// The names a PDF file beside backupName must have for backupName to be its backup name: none
// unless it ends in "_old.pdf". Where names differ by case, its stem with each way of writing
// ".pdf"; elsewhere the file system finds any of them by the one.
QStringList originalNamesFor(const QString &backupName, PathCase pathCase);

// A path as the folder it starts from and the names below it. Linux paths start from "/" (root
// empty); Windows paths from a drive ("C:"), a share ("//server/share") or a volume
// ("//?/Volume{…}"). Relative paths have no root and are not absolute.
struct PathSteps
{
    bool absolute = false;
    QString root;
    QStringList names;
};

// Steps of a Windows path, with "/" or a backslash between its names.
PathSteps windowsPathSteps(const QString &path);

// Windows: the path, with "/", that a name as Windows stores or reports it stands for:
// "\??\C:\x" and "\\?\C:\x" are "C:/x", "\??\UNC\server\share" is "//server/share", and
// "..\x" stays relative.
QString pathOfWindowsName(const QString &name);

} // namespace tarvelo
