// Paths read from standard input, as find, a job array's list file or GNU parallel hand them over.
#pragma once

#include <QByteArray>
#include <QStringList>

namespace tarvelo::cli {

// Splits a list of paths at each line end, or at each NUL when nullSeparated; empty entries are skipped.
// The bytes are file names in the system's encoding, not text.
QStringList splitPathList(const QByteArray &list, bool nullSeparated);

} // namespace tarvelo::cli
