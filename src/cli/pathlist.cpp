// Paths read from standard input.
#include "pathlist.h"

#include <QFile>

namespace tarvelo::cli {

QStringList splitPathList(const QByteArray &list, bool nullSeparated)
{
    const char separator = nullSeparated ? '\0' : '\n';
    QStringList paths;
    qsizetype start = 0;
    while (start < list.size()) {
        qsizetype end = list.indexOf(separator, start);
        if (end < 0)
            end = list.size();
        if (end > start)
            paths.append(QFile::decodeName(list.sliced(start, end - start)));
        start = end + 1;
    }
    return paths;
}

} // namespace tarvelo::cli
