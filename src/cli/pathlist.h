// Paths read from standard input, as find, a job array's list file or GNU parallel hand them over.
#pragma once

#include <QByteArray>
#include <QStringList>

namespace tarvelo::cli {

// How paths travel as bytes through standard input and output. Linux names are bytes, passed as
// the system stores them. Windows names are UTF-16, passed in UTF-8 with the system's backslash
// separators; no Windows name holds a backslash or a control character.
enum class PathSyntax { Posix, Windows };

constexpr PathSyntax platformPathSyntax()
{
#ifdef Q_OS_WIN
    return PathSyntax::Windows;
#else
    return PathSyntax::Posix;
#endif
}

// A path's bytes and back: for POSIX the bytes its file system holds, names that are no UTF-8
// included (files/filenames.h); for Windows UTF-8.
QByteArray pathBytes(const QString &path, PathSyntax syntax);
QString pathFromBytes(const QByteArray &bytes, PathSyntax syntax);

// Splits a list of paths at each line end, or at each NUL when nullSeparated. Entries that are
// empty or nothing but white space are skipped; a name that begins or ends with spaces stays whole.
// The bytes are file names in the system's encoding, not text (UTF-8 on Windows; a line end
// there may be CR LF).
QStringList splitPathList(const QByteArray &list, bool nullSeparated, PathSyntax syntax = platformPathSyntax());

} // namespace tarvelo::cli
