#pragma once

namespace ui {

class QtUiHost;

// Gives the host its views of "Test Server", "Tickle NNTP Comm Session",
// "Set Connect Timer" and "Cheats", so the models' Run() opens them.
void RegisterStatusDialogs(QtUiHost& host);

}  // namespace ui
