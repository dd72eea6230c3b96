// The file behind a listed path, files listed more than once, hard links and backups.
#include "files/sourcefiles.h"

#include "files/pathrules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <optional>
#include <utility>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <sys/stat.h>
#endif

namespace tarvelo {

namespace {

struct FileFacts
{
    std::pair<quint64, quint64> identity; // volume and file number: equal for every name of a file
    quint64 names = 0;
};

#ifdef Q_OS_WIN
std::optional<FileFacts> factsOf(const QString &path, bool followLinks)
{
    const QString native = QDir::toNativeSeparators(path);
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool known = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    if (!known)
        return std::nullopt;
    return FileFacts{{info.dwVolumeSerialNumber, quint64(info.nFileIndexHigh) << 32 | info.nFileIndexLow},
                     info.nNumberOfLinks};
}
#else
std::optional<FileFacts> factsOf(const QString &path, bool followLinks)
{
    struct stat facts = {};
    const QByteArray name = QFile::encodeName(path);
    if ((followLinks ? ::stat(name.constData(), &facts) : ::lstat(name.constData(), &facts)) != 0)
        return std::nullopt;
    return FileFacts{{quint64(facts.st_dev), quint64(facts.st_ino)}, quint64(facts.st_nlink)};
}
#endif

} // namespace

QString fileBehind(const QString &listedPath)
{
    const QFileInfo listed(listedPath);
    if (!listed.isSymbolicLink())
        return listedPath;
    const QString target = listed.canonicalFilePath();
    return target.isEmpty() ? listedPath : target;
}

QList<SameFileRows> groupBySameFile(const QStringList &listedPaths)
{
    // One query per listed file, made at the start of a batch on the window's thread: spread over
    // the cores, as the folder search spreads its own.
    const QList<std::optional<FileFacts>> factsOfRows = QtConcurrent::blockingMapped<QList<std::optional<FileFacts>>>(
        listedPaths, [](const QString &path) { return factsOf(path, true); });
    QList<SameFileRows> files;
    QHash<std::pair<quint64, quint64>, qsizetype> fileOfIdentity;
    for (int row = 0; row < listedPaths.size(); ++row) {
        const std::optional<FileFacts> &facts = factsOfRows[row];
        const auto known = facts ? fileOfIdentity.constFind(facts->identity) : fileOfIdentity.constEnd();
        if (known != fileOfIdentity.constEnd()) {
            files[*known].rows.append(row);
            continue;
        }
        if (facts)
            fileOfIdentity.insert(facts->identity, files.size());
        files.append({listedPaths[row], {row}});
    }
    return files;
}

bool hasOtherNames(const QString &path)
{
    const std::optional<FileFacts> facts = factsOf(path, true);
    return facts && facts->names > 1;
}

bool isBackupOfNeighbour(const QString &path)
{
    // The few names the original could have are looked up; listing the folder instead would read
    // a folder of thousands of kept originals once for each of them.
    const QFileInfo file(path);
    const QStringList originals = originalNamesFor(file.fileName(), platformPathCase());
    return std::any_of(originals.begin(), originals.end(),
                       [&](const QString &name) { return QFileInfo(file.dir(), name).isFile(); });
}

void undoInterruptedBackup(const QString &source, const QString &backup)
{
    const std::optional<FileFacts> original = factsOf(source, false);
    const std::optional<FileFacts> kept = factsOf(backup, false);
    // Two names and both of them ours: no other name of the file is touched.
    if (original && kept && original->identity == kept->identity && original->names == 2)
        QFile::remove(backup);
}

} // namespace tarvelo
