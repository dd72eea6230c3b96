// What a drop of paths lists.
#include "intake/droppedfiles.h"

#include "files/pathrules.h"
#include "files/sourcefolder.h"
#include "intake/foldersearch.h"

#include <QFileInfo>

namespace tarvelo {

void forEachDroppedPdf(const QStringList &paths, const TakeFile &take, const PassOver &passOver)
{
    for (const QString &path : paths) {
        if (isFolderAt(path)) {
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
#ifdef Q_OS_WIN
    // Asking the size first fills QFileInfo's cache with one stat, which then answers exists().
    const QFileInfo info(path);
    const qint64 size = info.size();
    return info.exists() ? size : -1;
#else
    const std::optional<FileFacts> facts = factsOfPath(path, true);
    return facts ? facts->size : -1;
#endif
}

} // namespace tarvelo
