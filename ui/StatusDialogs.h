#pragma once

namespace ui {

class QtUiHost;

// Gives the host its views of "Test Server", "Tickle NNTP Comm Session" and
// "Set Connect Timer", so the models' Run() opens them.
void RegisterStatusDialogs(QtUiHost& host);

}  // namespace ui
