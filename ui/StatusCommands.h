#pragma once

namespace ui {

class CMainFrame;
class StatusWindow;

// "Status": the status window, made when it is not open, brought forward
// (and restored when minimised) when it is.
StatusWindow* OpenStatusWindow(CMainFrame& frame);

}  // namespace ui
