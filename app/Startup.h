#pragma once
#include <QString>

class QApplication;

struct StartOptions {
  QString dataDir;
  int quitAfterMs = -1;  // tests: take the exit route by itself after this long
};

// The desktop program from the data directory (already the working
// directory) to the end of the event loop; returns the exit status.
int RunDesktop(QApplication& app, const StartOptions& options);

// A problem before the frame exists: on the terminal, and in a box where a
// user can see one (not on the offscreen platform, where nobody could close it).
void ReportStartProblem(const QString& text);
