// Paths read from standard input.
#include "pathlist.h"

#include <QFile>

namespace tarvelo::cli {

QByteArray pathBytes(const QString &path, PathSyntax syntax)
{
#ifndef Q_OS_WIN
    if (syntax == PathSyntax::Posix)
        return QFile::encodeName(path);
#endif
    Q_UNUSED(syntax)
    return path.toUtf8();
}

QString pathFromBytes(const QByteArray &bytes, PathSyntax syntax)
{
#ifndef Q_OS_WIN
    if (syntax == PathSyntax::Posix)
        return QFile::decodeName(bytes);
#endif
    Q_UNUSED(syntax)
    return QString::fromUtf8(bytes);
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
        if (!name.isEmpty())
            paths.append(pathFromBytes(name, syntax));
        start = end + 1;
    }
    return paths;
}

} // namespace tarvelo::cli
