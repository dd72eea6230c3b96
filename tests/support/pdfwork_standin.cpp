// A PDF work process that does the real work but misbehaves on one kind of request, as a document
// that crashes qpdf, never ends or needs endless memory makes the real one misbehave.
// Usage: tarvelo_pdfwork_standin FAULT REQUEST [JOB], FAULT one of crash, abort, throw, hang,
// allocate, garbage; REQUEST check (the source's check), restore or survey (a survey of a file's
// objects before the runs); with JOB, only on the requests of the process's JOB-th job (from 1; each
// check or survey begins one).
#include "workprocess/pdfworkserver.h"

#include <string>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

namespace {

void misbehave(std::string_view fault)
{
    if (fault == "crash")
        std::raise(SIGSEGV);
    if (fault == "abort")
        std::abort();
    if (fault == "throw")
        throw std::runtime_error("thrown on purpose");
    if (fault == "garbage") {
        std::fputs("%PDF-1.7 is not an answer\n", stdout);
        std::fflush(stdout);
    }
    if (fault == "hang")
        std::this_thread::sleep_for(std::chrono::hours(1));
    if (fault == "allocate") {
        // The limit is on address space: blocks count whether or not their pages are touched.
        constexpr std::size_t block = 64 << 20;
        std::vector<char *> held;
        for (;;) {
            held.push_back(new char[block]);
            held.back()[0] = 1;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4)
        return EXIT_FAILURE;
    const std::string_view fault = argv[1];
    const std::string_view request = argv[2];
    const int onlyJob = argc == 4 ? std::stoi(argv[3]) : 0;
    const tarvelo::PdfWorkCommand when = request == "restore" ? tarvelo::PdfWorkCommand::Restore
        : request == "survey"                                ? tarvelo::PdfWorkCommand::SurveyObjects
                                                             : tarvelo::PdfWorkCommand::CheckSource;
    int job = 0;
    return tarvelo::runPdfWorkProcess([&](const tarvelo::PdfWorkRequest &request) {
        // A restoring belongs to the job of the check before it.
        job += request.command != tarvelo::PdfWorkCommand::Restore;
        if (request.command == when && (onlyJob == 0 || job == onlyJob))
            misbehave(fault);
    });
}
