// Page counts read before any job needs them, to guess how long Ghostscript will take.
#pragma once

#include <QStringList>

#include <optional>
#include <vector>

namespace tarvelo {

// By path, in the order given; nothing for a file that cannot be read as a PDF. Only the trailer,
// the catalog and the page tree's root are read, so a count costs a few reads of the file.
std::vector<std::optional<int>> pageCountsOf(const QStringList &paths);

} // namespace tarvelo
