// Entry point: the window, or the windowless front end for --batch, --help and --version.
#include "batchcommand.h"
#include "batchcommandline.h"
#include "windowstart.h"

#include <QStringList>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Decided before any application object exists, so a batch needs no display.
    if (tarvelo::cli::wantsCommandLineFrontEnd(arguments))
        return tarvelo::cli::runCommandLine(argc, argv);
    return tarvelo::runWindow(argc, argv);
}
