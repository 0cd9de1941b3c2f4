#pragma once
#include <QMdiArea>
#include <QMdiSubWindow>

#include "tests/ui/FrameFixture.h"
#include "tests/ui/WindowsFixture.h"
#include "ui/FramePlugin.h"

// The frame with every window plugged in, as the program shows it, and the
// windows' questions answered through the scripted host.
class PluggedFrameTest : public FrameTest {
protected:
  void SetUp() override {
    FrameTest::SetUp();
    if (HasFatalFailure()) return;
    ui::RunViewPlugins(host);
    platform::SetUiHost(&host);
    ui::RunFramePlugins(*frame);
    frame->show();
  }
  void TearDown() override {
    platform::SetUiHost(&ui.host);
    FrameTest::TearDown();
  }
  // The child window whose view has this name, or null.
  QMdiSubWindow* Child(const QString& name) const {
    for (QMdiSubWindow* sub : frame->MdiArea()->subWindowList())
      if (sub->widget()->objectName() == name) return sub;
    return nullptr;
  }
  WindowsHost host{ui.host};
};
