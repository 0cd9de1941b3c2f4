/*
 * Keeps the process-wide dialog host and program title, and sends message boxes through whichever
 * host is current.
 */
#include "platform/UiHost.h"

#include "platform/ScriptedUiHost.h"

namespace platform {
namespace {
UiHost* installed = nullptr;
std::string appTitle;
}  // namespace

UiHost& Ui() {
  static ScriptedUiHost fallback;
  return installed ? *installed : fallback;
}

// The host is borrowed, not owned: it must outlive its use here, and null brings the scripted one
// back.
void SetUiHost(UiHost* host) { installed = host; }

int ShowMessage(const std::string& text, const std::string& caption, Buttons buttons, Icon icon) {
  return Ui().MessageBox({text, caption, buttons, icon, 0});
}

const std::string& AppTitle() {
  static const std::string unknown = "<unknown application>";
  return appTitle.empty() ? unknown : appTitle;
}

void SetAppTitle(const std::string& title) { appTitle = title; }

}  // namespace platform
