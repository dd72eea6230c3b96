// Small helpers that tests use to build files and folder trees on disk.
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <windows.h>
#include <winioctl.h>
#include <array>
#include <cstring>
#else
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#endif

namespace testfiles {

// A relative path is resolved against the working directory, and any old content is cut off on
// opening. ADD_FAILURE records the error without throwing, so the calling test runs on after a
// failed write.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return;
    }
    file.write(content);
}

// An unreadable file and an empty one both give an empty array; the recorded failure is what tells
// them apart.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

QStringList entriesOf(const QString &folder)
{
    // QDir::System is needed to list links whose target is gone, as well as sockets and FIFOs on
    // Linux; without it such leftovers would go unnoticed. A missing folder gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

#ifndef Q_OS_WIN
void writeFileAt(const QByteArray &path, const QByteArray &content)
{
    QFile file;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The order matters: the descriptor is checked before QFile takes it over, and AutoCloseHandle
    // makes QFile close it, as a descriptor opened elsewhere would otherwise stay open.
    if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) || file.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

QByteArray readFileAt(const QByteArray &path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

QByteArrayList entriesAt(const QByteArray &folder)
{
    QByteArrayList names;
    // A folder that cannot be opened leaves the pointer null, so the loop ends at once and the
    // result is empty, with no failure recorded. unique_ptr does not call closedir for null.
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::opendir(folder.constData()), ::closedir);
    while (const dirent *entry = listing ? ::readdir(listing.get()) : nullptr) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    // readdir gives names in no fixed order; sorting lets a test compare the list with a literal
    // one.
    std::sort(names.begin(), names.end());
    return names;
}
#endif

bool makeHardLink(const QString &existing, const QString &newName)
{
#ifdef Q_OS_WIN
    // CreateHardLinkW takes the new name first, while link() below takes the existing one first.
    return ::CreateHardLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(newName).utf16()),
                             reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(existing).utf16()), nullptr);
#else
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(newName).constData()) == 0;
#endif
}

#ifdef Q_OS_WIN
namespace {

// The pointer leads into the string's own storage, so a temporary passed here must be used within
// the same full expression, as the callers below do.
const wchar_t *nativeName(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

// A mount point's reparse data: the substitute name (\??\C:\target) and an empty print name.
bool makeJunction(const QString &target, const QString &link)
{
    if (!::CreateDirectoryW(nativeName(QDir::toNativeSeparators(link)), nullptr))
        return false;
    // Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS. The share mode of 0 keeps others out
    // until the handle is closed.
    const HANDLE folder = ::CreateFileW(nativeName(QDir::toNativeSeparators(link)), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const QString substitute = QStringLiteral("\\??\\") + QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath());
    const WORD nameBytes = WORD(substitute.size() * 2);
    std::array<BYTE, MAXIMUM_REPARSE_DATA_BUFFER_SIZE> data = {};
    // Copies the low bytes of value, which come first in memory on little-endian Windows. What is
    // not put stays zero from the initialisation: the offsets and lengths left at 0 and the ends
    // of both names.
    const auto put = [&data](size_t at, DWORD value, size_t size) { std::memcpy(data.data() + at, &value, size); };
    put(0, IO_REPARSE_TAG_MOUNT_POINT, 4);
    // For the target C:\t the substitute name has 8 UTF-16 units, so nameBytes is 16: this length
    // is 28, the print name starts at 18, and 36 bytes go to DeviceIoControl, header included.
    put(4, 8 + nameBytes + 4, 2);  // the data after the header: four lengths, the names and their ends
    put(10, nameBytes, 2);         // the substitute name at offset 0
    put(12, nameBytes + 2, 2);     // the empty print name after it
    std::memcpy(data.data() + 16, substitute.utf16(), nameBytes);
    DWORD returned = 0;
    const bool made = folder != INVALID_HANDLE_VALUE
                      && ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, data.data(), 8 + 8 + nameBytes + 4, nullptr,
                                           0, &returned, nullptr);
    if (folder != INVALID_HANDLE_VALUE)
        ::CloseHandle(folder);
    // The handle must be closed first, or the folder could not be removed. Removing it also
    // matters to makeLinuxLink, which tries the same name next: ln -s would put its link inside a
    // folder left there.
    if (!made)
        ::RemoveDirectoryW(nativeName(QDir::toNativeSeparators(link)));
    return made;
}

// Wine runs Linux programs too, but without a handle to wait on: the link is awaited by name.
bool makeLinuxLink(const QString &target, const QString &link)
{
    using UnixName = char *(__cdecl *)(const wchar_t *);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void *>(::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (!unixName)
        return false;
    const auto linuxPath = [unixName](const QString &path) {
        char *name = unixName(nativeName(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
        const QString text = QString::fromUtf8(name);
        ::HeapFree(::GetProcessHeap(), 0, name);
        return text;
    };
    // CreateProcessW may write into the command line, hence a QString that is not const. The
    // quotes hold paths with spaces together.
    QString command = QStringLiteral("Z:\\bin\\ln -s \"%1\" \"%2\"").arg(linuxPath(target), linuxPath(link));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(L"Z:\\bin\\ln", reinterpret_cast<wchar_t *>(command.data()), nullptr, nullptr, FALSE, 0,
                          nullptr, nullptr, &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    const auto made = [&link] {
        return ::GetFileAttributesW(nativeName(QDir::toNativeSeparators(link))) != INVALID_FILE_ATTRIBUTES;
    };
    // Looks up to 500 times, 20 ms apart, so it gives up after about 10 seconds.
    for (int i = 0; i < 500 && !made(); ++i)
        ::Sleep(20);
    return made();
}

} // namespace
#endif

bool underWine()
{
#ifdef Q_OS_WIN
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

bool makeFolderLink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    return makeJunction(target, link) || makeLinuxLink(target, link);
#else
    return QFile::link(target, link);
#endif
}

QString writeStandInGhostscript(const QString &folder, const QByteArray &script)
{
    const QString path = QDir(folder).filePath(QStringLiteral("gs"));
    // The last argument wins as IN, so the source must come last: "-q -sOutputFile=/t/o.pdf
    // /t/i.pdf" gives OUT=/t/o.pdf and IN=/t/i.pdf. These lines run before the test's own script,
    // which can therefore use both.
    const QByteArray findPaths = "for argument in \"$@\"; do\n"
                                 "    case \"$argument\" in -sOutputFile=*) OUT=\"${argument#-sOutputFile=}\";; esac\n"
                                 "    IN=\"$argument\"\n"
                                 "done\n"
                                 // The program hands Ghostscript its open source (/proc/PID/fd/N);
                                 // its name tells the stand-ins which file they were given.
                                 "IN=\"$(readlink -f \"$IN\")\"\n";
    writeFile(path, "#!/bin/sh\n" + findPaths + script + "\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return path;
}

ScratchDir::ScratchDir()
{
    // EXPECT rather than ASSERT, since a fatal assertion returns from its function in a way a
    // constructor does not allow.
    EXPECT_TRUE(m_dir.isValid());
}

} // namespace testfiles
