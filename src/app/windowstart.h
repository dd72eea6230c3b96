// The window's start: the application object, one window per person, and the event loop.
#pragma once

class QLocale;
class QTranslator;

namespace tarvelo {

// Loads Qt's own texts (the standard buttons of message boxes, a line edit's menu) in the
// locale's language from Qt's translations folder into translator, and installs it in the
// application until translator is destroyed; false when there is no catalogue for the language.
bool installQtTranslations(QTranslator &translator, const QLocale &locale);

// Runs the window until it is closed, listing the paths of the command line, or hands them to
// the user's window already open; returns the exit status, 1 when there is no display.
int runWindow(int &argc, char **argv);

} // namespace tarvelo
