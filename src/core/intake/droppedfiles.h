// What a drop of paths lists, whether the paths come from the desktop, a command line or a script.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace tarvelo {

using TakeFile = std::function<void(const QString &path, qint64 size)>;

using PassOver = std::function<void(const QString &path)>;

// Hands every PDF file the drop names to take, in order: a folder's PDF files as the folder
// search finds them, and a path with the PDF extension as it is, whether it exists or not (its
// size -1 when it cannot be read). Any other path (a file that is not a PDF, a missing folder)
// goes to passOver, if given. Duplicates are take's business.
void forEachDroppedPdf(const QStringList &paths, const TakeFile &take, const PassOver &passOver = {});

// The file's size in bytes, or -1 when it does not exist or cannot be read.
qint64 fileSizeOrUnknown(const QString &path);

} // namespace tarvelo
