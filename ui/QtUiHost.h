#pragma once
#include <functional>
#include <map>

#include "platform/UiHost.h"

namespace ui {

// Shows boxes and the confirmation dialog with Qt widgets. Dialog views are
// registered by model name; a model with no view says so and is cancelled.
class QtUiHost : public platform::UiHost {
public:
  using ViewRunner = std::function<int(platform::DialogModel&)>;

  int MessageBox(const platform::MessageBoxRequest& request) override;
  platform::ConfirmReply Confirm(const platform::ConfirmRequest& request) override;
  int Run(platform::DialogModel& model) override;

  void RegisterView(const std::string& dialogName, ViewRunner runner) { views[dialogName] = std::move(runner); }

private:
  std::map<std::string, ViewRunner> views;
};

}  // namespace ui
