/*
 * Checks the confirmation dialog against the requests that MakeConfirmRequest builds from a code:
 * first its buttons, default and check box, then the answer for keys and clicks. The last test
 * goes through QtUiHost::Confirm, which blocks, so a timer queued beforehand plays the user.
 */
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

#include "foundation/Confirmations.h"
#include "ui/ConfirmDialog.h"
#include "ui/QtUiHost.h"

namespace {

// Sends press and release straight to the widget, so both are handled before this returns,
// whichever window has the keyboard.
void Press(QWidget* w, int key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &down);
  QApplication::sendEvent(w, &up);
}

TEST(ConfirmDialog, ShowsTheRequestAsTheTableSays) {
  struct Case {
    int code;
    bool defaultYes;
    std::vector<QString> labels;
    int defaultButton;
    bool checkBox;
  };
  // 0x20030 is listed twice to show the effect of defaultYes: the same buttons, but the default
  // moves from index 1, No, to index 0, Yes.
  const std::vector<Case> cases = {
      {0x10044, false, {"&Ok"}, 0, true},
      {0x20030, false, {"&Yes", "&No"}, 1, true},
      {0x20030, true, {"&Yes", "&No"}, 0, true},
      {0x30045, false, {"&Yes", "&No", "&Cancel"}, 1, true},
      {0x4400B3, false, {"&Ok", "&Cancel"}, 1, false},
  };
  for (const auto& k : cases) {
    ui::ConfirmDialog dialog(MakeConfirmRequest(k.code, "Title", "Question?", k.defaultYes));
    EXPECT_EQ(dialog.windowTitle(), "Title");
    ASSERT_EQ(dialog.Buttons().size(), k.labels.size());
    for (std::size_t i = 0; i < k.labels.size(); ++i) {
      EXPECT_EQ(dialog.Buttons()[i]->text(), k.labels[i]);
      EXPECT_EQ(dialog.Buttons()[i]->isDefault(), static_cast<int>(i) == k.defaultButton) << std::hex << k.code;
    }
    EXPECT_EQ(dialog.CheckBox() != nullptr, k.checkBox);
  }
}

TEST(ConfirmDialog, KeysAndButtonsGiveTheTablesAnswers) {
  struct Case {
    int code;
    bool defaultYes;
    int key;     // 0: click button `button`
    int button;
    int result;
  };
  // Answers are 1 for Yes or Ok, 0 for No and -1 for Cancel. Esc depends on the code: it gives No
  // for 0x30045, but -1 for 0x10044, although that dialog has just an Ok button.
  const std::vector<Case> cases = {
      {0x30045, false, Qt::Key_Escape, 0, 0},   // Esc in Yes/No/Cancel is No
      {0x30045, false, Qt::Key_Delete, 0, 0},
      {0x30045, false, 0, 2, -1},
      {0x30045, false, Qt::Key_Return, 0, 0},   // default No
      {0x20030, true, Qt::Key_Return, 0, 1},    // "Default action is YES"
      {0x4006C, false, Qt::Key_Escape, 0, -1},
      {0x4006C, false, Qt::Key_Return, 0, -1},  // default Cancel
      {0x10044, false, Qt::Key_Escape, 0, -1},
      {0x10044, false, Qt::Key_Enter, 0, 1},
      {0x20030, false, 0, 0, 1},
  };
  for (const auto& k : cases) {
    ui::ConfirmDialog dialog(MakeConfirmRequest(k.code, "T", "Q", k.defaultYes));
    dialog.show();
    QApplication::processEvents();
    if (k.key) Press(&dialog, k.key);
    else dialog.Buttons()[k.button]->click();
    // One key or click must be enough to close the dialog, whatever the answer.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Reply().result, k.result) << std::hex << k.code << " key " << k.key;
    EXPECT_FALSE(dialog.Reply().checked);
  }
}

TEST(ConfirmDialog, HostReportsTheTickedBox) {
  ui::QtUiHost host;
  platform::ConfirmRequest request = MakeConfirmRequest(0x20030, "T", "Q", false);
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<ui::ConfirmDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // Ticked before the button is pressed, because the click ends the dialog and its state goes
    // into the reply.
    dialog->CheckBox()->setChecked(true);
    const QImage shot = dialog->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (!qEnvironmentVariableIsEmpty("QUORVEL_SCREENSHOT_DIR"))
      shot.save(qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR") + "/confirm-dialog.png");
    dialog->Buttons()[0]->click();
  });
  const platform::ConfirmReply reply = host.Confirm(request);
  EXPECT_EQ(reply.result, 1);
  EXPECT_TRUE(reply.checked);
}

}  // namespace
