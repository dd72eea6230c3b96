// The machine's physical memory, which the program's work processes share.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace tarvelo {

// The physical memory that the text of Linux's /proc/meminfo reports (its "MemTotal:" line, in
// KiB); nothing when the text has no such line or the line says something else.
std::optional<qint64> memTotalIn(const QByteArray &meminfo);

// The machine's physical memory in bytes; nothing where the system does not tell.
std::optional<qint64> physicalMemory();

} // namespace tarvelo
