// Small helpers that tests use to build files and folder trees on disk.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Symbolic links on Windows need an administrator or developer mode, and QFile::link makes
// shortcuts there instead: tests of how links are followed run where links are ordinary.
#ifdef Q_OS_WIN
#define SKIP_WITHOUT_SYMBOLIC_LINKS() GTEST_SKIP() << "no symbolic links on Windows"
#else
#define SKIP_WITHOUT_SYMBOLIC_LINKS() static_cast<void>(0)
#endif

namespace testfiles {

// Writes bytes to path, creating missing parent folders; fails the test on error.
void writeFile(const QString &path, const QByteArray &content = {});

QByteArray readFile(const QString &path);

// Names of the entries in folder, hidden ones included, sorted; for "nothing else is left".
QStringList entriesOf(const QString &folder);

#ifndef Q_OS_WIN
// The same for paths as the bytes Linux names them by, which QFile cannot always spell (names
// that are no UTF-8). The folder must exist.
void writeFileAt(const QByteArray &path, const QByteArray &content);
QByteArray readFileAt(const QByteArray &path);
QByteArrayList entriesAt(const QByteArray &folder);
#endif

// Gives the file at existing a second name (a hard link); false on failure.
bool makeHardLink(const QString &existing, const QString &newName);

// Makes a link at `link` to the existing folder `target`: a symbolic link on Linux, a junction on
// Windows (which any user may make). Wine makes neither; there a Linux link is made, which Wine
// shows as a reparse point to whoever asks by name, and follows when a file is opened through it.
// False on failure.
bool makeFolderLink(const QString &target, const QString &link);

// Whether the tests run under Wine, which shows some of what Windows does and not all.
bool underWine();

// Writes an executable shell script named "gs" into folder, standing in for Ghostscript where
// the real one cannot be made to misbehave on demand. The script sees the program's
// arguments ("$@"): $OUT is the output path, $IN the source's path (behind the descriptor the
// program hands over).
QString writeStandInGhostscript(const QString &folder, const QByteArray &script);

// A temporary folder that exists for the lifetime of the object.
class ScratchDir
{
public:
    ScratchDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
};

} // namespace testfiles
