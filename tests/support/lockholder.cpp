// Another instance of the program holding a file's lock, as it does while it writes there:
// takes the lock of the file named, says "locked", and holds it until it is killed.
#include "files/scratchfiles.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    // Qt reads Windows' command line as UTF-16, so a name in any script arrives whole.
    const QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2)
        return 2;
    const auto lock = tarvelo::FileLock::takeAbandoned(arguments.at(1));
    std::puts(lock ? "locked" : "not locked");
    std::fflush(stdout);
    QThread::sleep(60);
    return 0;
}
