/*
 * Collects plugin hooks in one list and runs them in order of registration, skipping empty ones.
 */
#include "ui/FramePlugin.h"

#include <vector>

namespace ui {
namespace {

struct Entry {
  const char* name;
  FramePlugin::ViewsHook views;
  FramePlugin::FrameHook frame;
};

// Built on first use: plugins register during static initialisation.
std::vector<Entry>& Plugins() {
  static std::vector<Entry> plugins;
  return plugins;
}

}  // namespace

// Only the pointer to the name is kept, so it must stay valid as long as the program runs, as a
// string literal does.
FramePlugin::FramePlugin(const char* name, ViewsHook views, FrameHook frame) {
  Plugins().push_back({name, std::move(views), std::move(frame)});
}

void RunViewPlugins(QtUiHost& host) {
  for (const Entry& e : Plugins())
    if (e.views) e.views(host);
}

void RunFramePlugins(CMainFrame& frame) {
  for (const Entry& e : Plugins())
    if (e.frame) e.frame(frame);
}

}  // namespace ui
