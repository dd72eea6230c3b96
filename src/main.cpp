// Entry point: the window, or the windowless front end for --batch, --help and --version.
#include "batchcommand.h"
#include "batchcommandline.h"
#include "windowstart.h"

#include <QStringList>

#ifdef Q_OS_WIN
#include <cstdio>
#include <windows.h>
#endif

namespace {

int run(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Decided before any application object exists, so a batch needs no display.
    if (tarvelo::cli::wantsCommandLineFrontEnd(arguments))
        return tarvelo::cli::runCommandLine(argc, argv);
    return tarvelo::runWindow(argc, argv);
}

#ifdef Q_OS_WIN
// After main, Windows first kills every other thread of the process and then runs the libraries'
// own teardown. A thread killed while it held one of the threads library's locks (a thread pool
// callback of Qt's, a worker on its way out) leaves that lock taken for ever, and the C++
// runtime's teardown waits for it: the process never ends. By now every file is written and
// closed and both application objects are gone, so the process ends here, without that teardown.
void endProcessWithoutTeardown(int status)
{
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), UINT(status));
}
#endif

} // namespace

int main(int argc, char **argv)
{
    const int status = run(argc, argv);
#ifdef Q_OS_WIN
    endProcessWithoutTeardown(status);
#endif
    return status;
}
