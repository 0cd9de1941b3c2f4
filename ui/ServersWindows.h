#pragma once

namespace ui {

class QtUiHost;

// Shows the dialogs of the server and group tables for their models.
void RegisterServersViews(QtUiHost& host);

// "List of UseNet News Servers" on the server table of the process.
int ShowServersList();

}  // namespace ui
