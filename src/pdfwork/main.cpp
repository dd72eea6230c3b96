// The PDF work process: one job's checks and restoring, asked for on the standard input and
// answered on the standard output, until the input ends.
#include "workprocess/pdfworkserver.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

#ifdef __GLIBC__
// One process serves job after job. With glibc's defaults every job ends by handing the top of
// the heap back to the system and the next one faults it in again, page by page: on small files
// that cost more than the job's own work. The process is replaced after a large document, so
// what it keeps is bounded by the documents it was given.
void keepFreedMemoryForTheNextJob()
{
    constexpr int keptBytes = 32 << 20;
    mallopt(M_TRIM_THRESHOLD, keptBytes);
    mallopt(M_TOP_PAD, 1 << 20);
    // Setting the trim threshold fixes the mmap threshold too; this is the largest it grows to
    // by itself.
    mallopt(M_MMAP_THRESHOLD, keptBytes);
}
#endif

} // namespace

int main()
{
#ifdef __GLIBC__
    keepFreedMemoryForTheNextJob();
#endif
    return tarvelo::runPdfWorkProcess();
}
