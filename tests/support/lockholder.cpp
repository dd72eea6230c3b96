// Another instance of the program holding a file's lock, as it does while it writes there:
// takes the lock of the file named, says "locked", and holds it until it is killed.
#include "files/scratchfiles.h"

#include <QString>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const auto lock = tarvelo::FileLock::takeAbandoned(QString::fromLocal8Bit(argv[1]));
    std::puts(lock ? "locked" : "not locked");
    std::fflush(stdout);
    QThread::sleep(60);
    return 0;
}
