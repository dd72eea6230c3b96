// The windowless front end: tarvelo --batch, --help and --version.
#pragma once

namespace tarvelo::cli {

// Runs the command line as main received it, with no window and no display; returns the exit
// status: 0 nothing failed, 1 some file failed, 2 a usage error, 128 + n when stopped by signal n.
int runCommandLine(int &argc, char **argv);

} // namespace tarvelo::cli
