#include "console.h"

#include <QString>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace tarvelo::cli {

namespace {

#ifdef Q_OS_WIN
HANDLE consoleOf(std::FILE *stream)
{
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) ? handle : nullptr;
}

bool hasStandardStreams()
{
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    return output && output != INVALID_HANDLE_VALUE;
}
#endif

} // namespace

void useParentConsoleIfNone()
{
#ifdef Q_OS_WIN
    if (hasStandardStreams() || !::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
    std::freopen("CONIN$", "r", stdin);
#endif
}

bool writeTo(std::FILE *stream, const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    // A console shows bytes in its own code page; UTF-16 it shows as they are, Japanese included.
    if (const HANDLE console = consoleOf(stream)) {
        std::fflush(stream);
        const QString text = QString::fromUtf8(bytes);
        DWORD written = 0;
        return ::WriteConsoleW(console, text.utf16(), DWORD(text.size()), &written, nullptr) && written == DWORD(text.size());
    }
#endif
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream) == std::size_t(bytes.size());
    return std::fflush(stream) == 0 && written;
}

bool isTerminal(std::FILE *stream)
{
#ifdef Q_OS_WIN
    // Windows 10 and later consoles follow the terminal's escapes once asked to; older ones get
    // no progress line.
    const HANDLE console = consoleOf(stream);
    DWORD mode = 0;
    return console && ::GetConsoleMode(console, &mode)
        && ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT);
#else
    return ::isatty(::fileno(stream));
#endif
}

} // namespace tarvelo::cli
