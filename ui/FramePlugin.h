#pragma once
#include <functional>

namespace ui {

class CMainFrame;
class QtUiHost;

// A part of the desktop program that plugs its windows in without editing
// the frame: a file of ui/ declares one at namespace scope,
//
//   static ui::FramePlugin plugin("servers", InstallViews, InstallCommands);
//
// `views` runs once the Qt host is installed and before the configuration
// is read (dialog views by model name, the configuration sheet); `frame`
// runs once the frame and the whole core are up, before the first-use
// dialogs (command handlers, child windows). Either may be null. The
// program links ui/ whole, so every plugin of the library is present.
class FramePlugin {
public:
  using ViewsHook = std::function<void(QtUiHost&)>;
  using FrameHook = std::function<void(CMainFrame&)>;
  FramePlugin(const char* name, ViewsHook views, FrameHook frame);
};

// Run by the program (and by tests that want the plugged-in windows).
void RunViewPlugins(QtUiHost& host);
void RunFramePlugins(CMainFrame& frame);

}  // namespace ui
