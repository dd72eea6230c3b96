// Paths read from standard input.
#include "pathlist.h"

#include "files/filenames.h"

#include <algorithm>

namespace tarvelo::cli {

namespace {

// A line of nothing but white space (U+3000 too) is a slip in a hand-made list, not a path.
bool isBlank(const QString &path)
{
    return std::all_of(path.begin(), path.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

QByteArray pathBytes(const QString &path, PathSyntax syntax)
{
    return syntax == PathSyntax::Posix ? bytesOfName(path) : path.toUtf8();
}

QString pathFromBytes(const QByteArray &bytes, PathSyntax syntax)
{
    return syntax == PathSyntax::Posix ? nameFromBytes(bytes) : QString::fromUtf8(bytes);
}

QStringList splitPathList(const QByteArray &list, bool nullSeparated, PathSyntax syntax)
{
    const char separator = nullSeparated ? '\0' : '\n';
    QStringList paths;
    qsizetype start = 0;
    while (start < list.size()) {
        qsizetype end = list.indexOf(separator, start);
        if (end < 0)
            end = list.size();
        QByteArray name = list.sliced(start, end - start);
        if (syntax == PathSyntax::Windows && !nullSeparated && name.endsWith('\r'))
            name.chop(1);
        // Spaces around a name are part of it and stay.
        const QString path = pathFromBytes(name, syntax);
        if (!isBlank(path))
            paths.append(path);
        start = end + 1;
    }
    return paths;
}

} // namespace tarvelo::cli
