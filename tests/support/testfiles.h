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
