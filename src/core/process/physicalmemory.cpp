// The machine's physical memory: /proc/meminfo on Linux, GlobalMemoryStatusEx on Windows.
#include "process/physicalmemory.h"

#include <QFile>
#include <QList>

#include <limits>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tarvelo {

// Linux reads /proc/meminfo whole and leaves the parsing to memTotalIn, which works on plain text
// and opens no file; Windows gets bytes from one system call.
std::optional<qint64> memTotalIn(const QByteArray &meminfo)
{
    static constexpr QByteArrayView label = "MemTotal:";
    for (const QByteArray &line : meminfo.split('\n')) {
        if (!line.startsWith(label))
            continue;
        // For "MemTotal:   2048 kB" this leaves "2048" and "kB"; a blank rest still yields one
        // empty field, so first() has something to read.
        const QList<QByteArray> fields = line.mid(label.size()).simplified().split(' ');
        bool isNumber = false;
        const qint64 kibibytes = fields.first().toLongLong(&isNumber);
        // The upper bound keeps the multiplication by 1024 below from overflowing.
        const bool fits = kibibytes > 0 && kibibytes <= std::numeric_limits<qint64>::max() / 1024;
        if (fields.size() != 2 || fields.last() != "kB" || !isNumber || !fits)
            return std::nullopt;
        return kibibytes * 1024;
    }
    return std::nullopt;
}

std::optional<qint64> physicalMemory()
{
#if defined(Q_OS_WIN)
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the caller has set the structure's size first.
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status))
        return std::nullopt;
    return qint64(status.ullTotalPhys);
#elif defined(Q_OS_LINUX)
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return std::nullopt;
    return memTotalIn(meminfo.readAll());
#else
    return std::nullopt;
#endif
}

} // namespace tarvelo
