#pragma once
#include <QApplication>

#include <memory>
#include <string>

#include "core/Core.h"
#include "tests/foundation/ConfigFixture.h"
#include "ui/MainFrame.h"

// A data directory with a configured record, the whole core started on it,
// and the frame over that core (not yet shown).
class FrameTest : public ConfigDirTest {
protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    core = std::make_unique<core::Core>();
    std::string reason;
    ASSERT_TRUE(core->Start(reason)) << reason;
    frame = std::make_unique<ui::CMainFrame>(*core);
  }
  void TearDown() override {
    frame.reset();
    core.reset();
    ConfigDirTest::TearDown();
  }
  // The number of questions and boxes the scripted user saw.
  std::size_t Asked() const { return ui.host.asked.size(); }

  std::unique_ptr<core::Core> core;
  std::unique_ptr<ui::CMainFrame> frame;
};
