// The PDF work process: one job's checks and restoring, asked for on the standard input and
// answered on the standard output, until the input ends.
#include "pdf/pdfworkserver.h"

int main()
{
    return tarvelo::runPdfWorkProcess();
}
