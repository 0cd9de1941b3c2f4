#pragma once
// The whole core in a fresh data directory, for the status windows' tests:
// widgets are real, questions are answered from the scripted queue.
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <memory>
#include <string>

// Before any Qt keyword header: the server table has a member named like Qt's "slots".
#include "servers/ServerTable.h"

#include "comm/NntpStatus.h"
#include "core/Core.h"
#include "foundation/Config.h"
#include "servers/GroupTable.h"
#include "tests/support/DataDirFixture.h"

class StatusWindowsTest : public DataDirFixture {
protected:
  explicit StatusWindowsTest(bool fixedClock = true) : DataDirFixture(fixedClock) {}

  void SetUp() override {
    DataDirFixture::SetUp();
    if (HasFatalFailure()) return;
    core = std::make_unique<core::Core>();
    std::string reason;
    ASSERT_TRUE(core->Start(reason)) << reason;
    Keeper().SetMemorySource([](int& load, std::int64_t& free, bool& known) {
      load = 12;
      free = 3000000000;
      known = true;
    });
  }
  void TearDown() override {
    core.reset();
    DataDirFixture::TearDown();
  }

  NNTPStatus& Keeper() { return core->Status(); }
  CONFIG& Cfg() { return core->Config().Record(); }

  template <typename T = QAbstractButton>
  static T* Find(QWidget& top, const char* name) {
    return top.findChild<T*>(name);
  }
  // A picture of the window for looking at it, when QUORVEL_SCREENSHOT_DIR is set.
  static void Shoot(QWidget& window, const QString& name) {
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    if (qEnvironmentVariableIsEmpty("QUORVEL_SCREENSHOT_DIR")) return;
    const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    shot.save(dir + "/" + name + ".png");
    // The same under a dark palette: nothing may keep light colours of its own.
    const QPalette before = window.palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::Base, QColor(25, 25, 25));
    dark.setColor(QPalette::AlternateBase, QColor(35, 35, 35));
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) dark.setColor(role, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    dark.setColor(QPalette::Highlight, QColor(40, 90, 160));
    dark.setColor(QPalette::Link, QColor(120, 170, 255));
    window.setPalette(dark);
    QApplication::processEvents();
    window.grab().toImage().save(dir + "/" + name + "-dark.png");
    window.setPalette(before);
  }
  // Every button and field is named for screen readers by its label.
  static void ExpectAccessibleNames(QWidget& top) {
    for (QAbstractButton* b : top.findChildren<QAbstractButton*>()) {
      if (!b->isVisibleTo(&top) || b->text().isEmpty()) continue;
      EXPECT_EQ(b->accessibleName(), QString(b->text()).remove('&')) << b->objectName().toStdString();
    }
  }

  std::unique_ptr<core::Core> core;
};
