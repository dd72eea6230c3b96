// What a drop of paths lists.
#include "intake/droppedfiles.h"

#include "files/pathrules.h"
#include "intake/foldersearch.h"

#include <QFileInfo>

namespace tarvelo {

void forEachDroppedPdf(const QStringList &paths, const TakeFile &take, const PassOver &passOver)
{
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir()) {
            for (const FoundPdf &file : findPdfFiles(path, platformFolderSearchOptions()))
                take(file.path, file.size);
        } else if (hasPdfExtension(path)) {
            take(path, fileSizeOrUnknown(path));
        } else if (passOver) {
            passOver(path);
        }
    }
}

qint64 fileSizeOrUnknown(const QString &path)
{
    // Asking the size first fills QFileInfo's cache with one stat, which then answers exists().
    const QFileInfo info(path);
    const qint64 size = info.size();
    return info.exists() ? size : -1;
}

} // namespace tarvelo
