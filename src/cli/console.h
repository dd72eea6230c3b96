// Text for the person at the terminal or console, and for the program reading the output, on
// both systems: UTF-8 into pipes and files, the console's own wide text on Windows.
#pragma once

#include <QByteArray>
#include <cstdio>

namespace tarvelo::cli {

// A Windows program of the window subsystem starts with no console: with no standard streams
// handed to it, it writes to the console of the command line that started it, if any.
void useParentConsoleIfNone();

// False when the stream took not all of it (errno says why). The bytes are UTF-8.
bool writeTo(std::FILE *stream, const QByteArray &bytes);

// True for a terminal that draws a line redrawn in place (carriage return and "erase to the end
// of the line").
bool isTerminal(std::FILE *stream);

} // namespace tarvelo::cli
