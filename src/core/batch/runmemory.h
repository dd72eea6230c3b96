// What earlier runs did to files that have not changed since: a file that a Ghostscript run left
// as it was, or a result that replaced a file, would come out the same from another run, so a
// batch over the same files again skips them.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>

#include <optional>
#include <unordered_set>

namespace tarvelo {

// What makes a run's outcome on a file what it is: the file (its path, size and modification
// time), the preset and Ghostscript (its program's path, size and modification time), as a
// digest, so that no file name is written down. Empty when either file cannot be read.
QByteArray runStamp(const QString &path, const QString &pdfSettings, const QString &ghostscript);

class RunMemory
{
public:
    // Reads what file holds; a file that is missing or damaged remembers nothing, and one that
    // cannot be written keeps what is remembered for this program's runs only.
    explicit RunMemory(QString file);
    ~RunMemory(); // writes what is not written yet
    RunMemory(const RunMemory &) = delete;
    RunMemory &operator=(const RunMemory &) = delete;

    // The user's own, in the cache folder, shared by every batch of the program.
    static RunMemory &ofThisUser();

    bool remembers(const QByteArray &stamp) const;
    void remember(const QByteArray &stamp);
    // Writes what is remembered and not in the file yet, for other programs' batches to know: a
    // batch's end calls this, as a window may stay open long after.
    void flush();

private:
    // A stamp's first 128 bits: as unlikely to meet another file's as the whole digest, and held
    // in the set itself rather than as text on the heap (a full memory takes about 12 MB).
    struct Key
    {
        quint64 high = 0;
        quint64 low = 0;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key &key) const { return std::size_t(key.high ^ key.low); }
    };
    static std::optional<Key> keyOf(const QByteArray &stamp);

    void load();
    void writePending(); // with m_mutex held

    const QString m_file;
    mutable QMutex m_mutex; // guards every member below
    std::unordered_set<Key, KeyHash> m_keys;
    QByteArray m_pending; // lines remembered and not yet written
    QElapsedTimer m_pendingSince;
};

// Stamps are written to the file in groups: when one is remembered while the oldest waiting is
// this old, at a batch's end (flush) and when the memory is destroyed. Each write takes the lock
// file, which the system creates, writes to disk and removes, and that cost a batch of small files
// more than the rest of each job's own bookkeeping. A stamp lost to a crash only lets its file be tried again.
inline constexpr qint64 runMemoryWriteMilliseconds = 1000;

// Files beyond this many are forgotten, the oldest first, when the memory is next read.
inline constexpr int runsRemembered = 200'000;

} // namespace tarvelo
