// What earlier runs did to files that have not changed since.
#include "batch/runmemory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

namespace tarvelo {

namespace {

void addFile(QCryptographicHash &hash, const QFileInfo &file)
{
    hash.addData(file.absoluteFilePath().toUtf8());
    hash.addData(QByteArray::number(file.size()) + ' ' + QByteArray::number(file.lastModified().toMSecsSinceEpoch())
                 + '\n');
}

QString lockName(const QString &file)
{
    return file + QStringLiteral(".lock");
}

} // namespace

QByteArray runStamp(const QString &path, const QString &pdfSettings, const QString &ghostscript)
{
    const QFileInfo source(path);
    const QFileInfo program(ghostscript);
    if (!source.isFile() || !program.isFile())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addFile(hash, source);
    hash.addData(pdfSettings.toUtf8() + '\n');
    addFile(hash, program);
    return hash.result().toHex();
}

RunMemory::RunMemory(QString file)
    : m_file(std::move(file))
{
    load();
}

RunMemory::~RunMemory()
{
    flush();
}

RunMemory &RunMemory::ofThisUser()
{
    // Not the application's own cache folder, which is named after the window or the command line:
    // both share what they remember.
    static RunMemory memory(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                            + QStringLiteral("/tarvelo/earlier-runs"));
    return memory;
}

std::optional<RunMemory::Key> RunMemory::keyOf(const QByteArray &stamp)
{
    // A stamp is 64 hex digits; anything else is a line cut short or not ours.
    const QByteArray digest = QByteArray::fromHex(stamp);
    if (stamp.size() != 64 || digest.toHex() != stamp)
        return std::nullopt;
    return Key{qFromBigEndian<quint64>(digest.constData()), qFromBigEndian<quint64>(digest.constData() + 8)};
}

bool RunMemory::remembers(const QByteArray &stamp) const
{
    const std::optional<Key> key = keyOf(stamp);
    const QMutexLocker locker(&m_mutex);
    return key && m_keys.contains(*key);
}

void RunMemory::remember(const QByteArray &stamp)
{
    const std::optional<Key> key = keyOf(stamp);
    const QMutexLocker locker(&m_mutex);
    if (!key || !m_keys.insert(*key).second)
        return;
    if (m_pending.isEmpty())
        m_pendingSince.start();
    m_pending += stamp + '\n';
    if (m_pendingSince.hasExpired(runMemoryWriteMilliseconds))
        writePending();
}

void RunMemory::load()
{
    QLockFile lock(lockName(m_file));
    if (!QDir().mkpath(QFileInfo(m_file).path()) || !lock.lock())
        return;
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Read a line at a time: a full memory's text is 13 MB, which the program need not hold.
    constexpr qint64 lineBytes = 65;
    const qint64 forgotten = std::max<qint64>(0, file.size() / lineBytes - runsRemembered);
    QByteArray kept;
    char line[lineBytes + 1];
    for (qint64 number = 0;; ++number) {
        const qint64 read = file.readLine(line, sizeof line);
        if (read <= 0)
            break;
        const QByteArray stamp = QByteArray(line, read).trimmed();
        const std::optional<Key> key = number < forgotten ? std::nullopt : keyOf(stamp);
        if (key && m_keys.insert(*key).second && forgotten > 0)
            kept += stamp + '\n';
    }
    file.close();
    if (forgotten == 0)
        return;
    QSaveFile rewritten(m_file);
    if (rewritten.open(QIODevice::WriteOnly)) {
        rewritten.write(kept);
        rewritten.commit();
    }
}

void RunMemory::flush()
{
    const QMutexLocker locker(&m_mutex);
    writePending();
}

void RunMemory::writePending()
{
    if (m_pending.isEmpty())
        return;
    // Other programs' batches append to the same file; each line goes in whole under the lock.
    QLockFile lock(lockName(m_file));
    if (!lock.lock())
        return;
    QFile file(m_file);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(m_pending);
    m_pending.clear();
}

} // namespace tarvelo
