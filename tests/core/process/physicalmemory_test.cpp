// Reading the machine's physical memory, which the work processes' memory limits divide.
#include "process/physicalmemory.h"

#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace tarvelo {
namespace {

// Checks that the machine's total memory comes out in bytes, or as no value when the text doesn't
// tell it. memTotalIn gets fixed meminfo texts, while physicalMemory is compared with the running
// system, exactly on Linux and loosely on Windows. A count must be positive and in kB: 1048576 kB
// gives 2^30 bytes.
TEST(PhysicalMemoryTest, MemTotalIsReadFromTheMeminfoText)
{
    const struct
    {
        const char *meminfo;
        std::optional<qint64> bytes;
    } cases[] = {
        {"MemTotal:       24682596 kB\nMemFree:        21429272 kB\n", qint64(24682596) * 1024},
        {"MemFree:          102400 kB\nMemTotal: 1048576 kB", qint64(1) << 30},
        {"MemFree:        21429272 kB\nMemAvailable:   23012000 kB\n", std::nullopt},
        {"", std::nullopt},
        {"MemTotalHuge:     2048 kB\n", std::nullopt},
        {"MemTotal:       24682596 MB\n", std::nullopt},
        {"MemTotal:       24682596\n", std::nullopt},
        {"MemTotal:       lots kB\n", std::nullopt},
        {"MemTotal:              0 kB\n", std::nullopt},
        {"MemTotal:       -2048 kB\n", std::nullopt},
        {"MemTotal:       9007199254740992 kB\n", std::nullopt}, // 2^53 KiB: more bytes than a qint64 holds
    };
    for (const auto &text : cases)
        EXPECT_EQ(memTotalIn(text.meminfo), text.bytes) << text.meminfo;
}

#ifdef Q_OS_LINUX
TEST(PhysicalMemoryTest, TheSystemsMemoryIsWhatSysconfCounts)
{
    // The cast comes first because a long may have 32 bits: 1048576 pages of 4096 bytes make
    // 4294967296, which would overflow it.
    const qint64 counted = qint64(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
    EXPECT_EQ(physicalMemory(), counted);
}
#endif

#ifdef Q_OS_WIN
TEST(PhysicalMemoryTest, WindowsTellsTheMachinesMemory)
{
    EXPECT_GT(physicalMemory().value_or(0), 0);
}
#endif

} // namespace
} // namespace tarvelo
