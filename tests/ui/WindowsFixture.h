#pragma once
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/servers/ServersFixture.h"
#include "ui/Controls.h"
#include "ui/QtUiHost.h"
#include "ui/ServersWindows.h"

// The real dialogs over a fixture data directory: views are shown by the Qt
// host, questions and boxes are answered from the fixture's scripted queue.
class WindowsHost : public ui::QtUiHost {
public:
  explicit WindowsHost(platform::ScriptedUiHost& script) : script(script) {}
  int MessageBox(const platform::MessageBoxRequest& r) override { return script.MessageBox(r); }
  platform::ConfirmReply Confirm(const platform::ConfirmRequest& r) override { return script.Confirm(r); }

private:
  platform::ScriptedUiHost& script;
};

// Driving the widgets by their object names, as a user would.
template <typename W>
W* Find(QWidget& in, const QString& name) {
  W* w = in.findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name.toStdString();
  return w;
}
inline void Click(QWidget& in, const QString& name) {
  if (auto* b = Find<QAbstractButton>(in, name)) b->click();
}
inline void Type(QWidget& in, const QString& name, const QString& text) {
  if (auto* e = Find<QLineEdit>(in, name)) {
    e->setFocus();
    e->selectAll();
    e->insert(text);
  }
}
inline void Press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent down(QEvent::KeyPress, key, mods);
  QKeyEvent up(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(w, &down);
  QApplication::sendEvent(w, &up);
}
// The rows of a list, selected as a user would.
inline void SelectRows(QAbstractItemView* list, const std::vector<int>& rows) {
  list->clearSelection();
  for (int row : rows)
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}
inline QString Cell(QAbstractItemView* list, int row, int column) {
  return list->model()->index(row, column).data().toString();
}

// What a screen reader finds: every control named, buttons and boxes by
// their label without "&".
inline void ExpectNamedControls(QWidget& window) {
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window)) continue;
    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                         qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w);
    if (!control || w->parentWidget()->inherits("QComboBox") || w->inherits("QTabBar") ||
        w->parent()->inherits("QTabBar") || w->inherits("QToolBarExtension") || w->inherits("QHeaderView"))
      continue;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << window.objectName().toStdString() << ": "
                                                << w->metaObject()->className() << " "
                                                << w->objectName().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
      EXPECT_EQ(b->accessibleName(), ui::PlainLabel(b->text())) << b->text().toStdString();
    }
  }
}

// A picture of the window when QUORVEL_SCREENSHOT_DIR names a folder.
inline void Shot(QWidget& window, const QString& name) {
  const QImage image = window.grab().toImage();
  EXPECT_FALSE(image.isNull());
  if (!qEnvironmentVariableIsEmpty("QUORVEL_SCREENSHOT_DIR"))
    image.save(qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR") + "/" + name + ".png");
}

class WindowsTest : public ServersDirTest {
protected:
  void SetUp() override {
    ServersDirTest::SetUp();
    if (HasFatalFailure()) return;
    ui::RegisterServersViews(host);
    platform::SetUiHost(&host);
    // To look at the windows as users of a dark desktop see them.
    if (!qEnvironmentVariableIsEmpty("QUORVEL_DARK_PALETTE")) {
      QApplication::setStyle("Fusion");
      QPalette dark;
      dark.setColor(QPalette::Window, QColor(45, 45, 48));
      dark.setColor(QPalette::WindowText, Qt::white);
      dark.setColor(QPalette::Base, QColor(30, 30, 30));
      dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
      dark.setColor(QPalette::Text, Qt::white);
      dark.setColor(QPalette::Button, QColor(60, 60, 64));
      dark.setColor(QPalette::ButtonText, Qt::white);
      dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
      dark.setColor(QPalette::HighlightedText, Qt::black);
      dark.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
      dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
      QApplication::setPalette(dark);
    }
  }
  void TearDown() override {
    platform::SetUiHost(&ui.host);
    ServersDirTest::TearDown();
  }

  WindowsHost host{ui.host};
};

// Runs `act` on the dialog with this object name once it is the active
// modal window (and `ready` holds for it); fails the test when that does
// not come within 5 s. Acts must not wait: a dialog they open has its own.
inline void OnDialog(const QString& name, std::function<void(QDialog&)> act,
                     std::function<bool(QDialog&)> ready = nullptr) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, name, act, ready, tries] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog && dialog->objectName() == name && dialog->isVisible() && (!ready || ready(*dialog))) {
      timer->stop();
      timer->deleteLater();
      act(*dialog);
      return;
    }
    if (++*tries > 500) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no dialog " << name.toStdString();
      if (dialog) dialog->reject();
    }
  });
  timer->start(10);
}
