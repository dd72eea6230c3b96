// The window's start: the application object, one window per person, and the event loop.
#pragma once

namespace tarvelo {

// Runs the window until it is closed, listing the paths of the command line, or hands them to
// the user's window already open; returns the exit status, 1 when there is no display.
int runWindow(int &argc, char **argv);

} // namespace tarvelo
