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

RunMemory &RunMemory::ofThisUser()
{
    // Not the application's own cache folder, which is named after the window or the command line:
    // both share what they remember.
    static RunMemory memory(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                            + QStringLiteral("/tarvelo/earlier-runs"));
    return memory;
}

bool RunMemory::remembers(const QByteArray &stamp) const
{
    const QMutexLocker locker(&m_mutex);
    return !stamp.isEmpty() && m_stamps.contains(stamp.toStdString());
}

void RunMemory::remember(const QByteArray &stamp)
{
    if (stamp.isEmpty())
        return;
    const QMutexLocker locker(&m_mutex);
    if (m_stamps.insert(stamp.toStdString()).second)
        append(stamp);
}

void RunMemory::load()
{
    QLockFile lock(lockName(m_file));
    if (!QDir().mkpath(QFileInfo(m_file).path()) || !lock.lock())
        return;
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    const qsizetype forgotten = std::max<qsizetype>(0, lines.size() - runsRemembered);
    QByteArray kept;
    for (qsizetype i = forgotten; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // A stamp is 64 hex digits; anything else is a line cut short or not ours.
        if (line.size() == 64 && QByteArray::fromHex(line).toHex() == line && m_stamps.insert(line.toStdString()).second)
            kept += line + '\n';
    }
    if (forgotten == 0)
        return;
    QSaveFile rewritten(m_file);
    if (rewritten.open(QIODevice::WriteOnly)) {
        rewritten.write(kept);
        rewritten.commit();
    }
}

void RunMemory::append(const QByteArray &stamp)
{
    // Other programs' batches append to the same file; each line goes in whole under the lock.
    QLockFile lock(lockName(m_file));
    if (!lock.lock())
        return;
    QFile file(m_file);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(stamp + '\n');
}

} // namespace tarvelo
