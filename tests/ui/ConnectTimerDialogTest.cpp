/*
 * Tests the connection timer through ConnectionControl::TimerCommand, which hands its model to a
 * dialog function queued on the scripted host. That function builds the real dialog, works its
 * fields and returns the result; afterwards the test checks the control's times, its log and the
 * countdown text. Time is the test clock, so nothing waits.
 */
#include "tests/ui/StatusWindowFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "comm/ConnectionControl.h"
#include "foundation/Utils.h"
#include "ui/ConnectTimerDialog.h"

namespace {

using ConnectTimerDialog = StatusWindowsTest;

// The result is copied into a string, so it outlives the local buffer.
std::string Clock(std::int64_t t) {
  char b[32];
  return FormatClock(t, b);
}
std::string Date(std::int64_t t) {
  char b[32];
  return FormatDate(t, b);
}

TEST_F(ConnectTimerDialog, SetTimerRefusesThePastAndStoresWhatTheUserSet) {
  ConnectionControl& control = core->Control();
  std::string countdown;
  control.AddCountdownListener([&] { countdown = control.CountdownText(); });
  bool refusedOnce = false;
  ui.host.QueueDialog([&](platform::DialogModel& m) {
    auto& model = dynamic_cast<ConnectTimerModel&>(m);
    ui::ConnectTimerDialog dialog(model);
    dialog.show();
    ExpectAccessibleNames(dialog);
    EXPECT_EQ(Find<QLabel>(dialog, "timerStatus")->text(), "Timer is not running");
    EXPECT_EQ(Find<QLineEdit>(dialog, "startTime")->text().toStdString(), Clock(kNow + 120));
    EXPECT_FALSE(Find<QLineEdit>(dialog, "endTime")->isEnabled());
    // Ticking the end proposes an hour after the start.
    Find<QCheckBox>(dialog, "disconnectAt")->setChecked(true);
    EXPECT_TRUE(Find<QLineEdit>(dialog, "endTime")->isEnabled());
    // The proposed start is 120 seconds from now, and the end another 3600 on, so 3720 in all.
    EXPECT_EQ(Find<QLineEdit>(dialog, "endTime")->text().toStdString(), Clock(kNow + 120 + 3600));
    Shoot(dialog, "connect-timer");
    // An end before the start stays in the dialog with the message.
    Find<QLineEdit>(dialog, "endTime")->setText(QString::fromStdString(Clock(kNow + 60)));
    // The date is set along with the time, since 60 seconds ahead may already be the next day.
    Find<QLineEdit>(dialog, "endDate")->setText(QString::fromStdString(Date(kNow + 60)));
    Find(dialog, "setTimer")->click();
    // Empty is tested first, because back() on an empty list is undefined.
    refusedOnce = !dialog.isHidden() && !ui.host.asked.empty() &&
                  ui.host.asked.back().text == "Connection must be started before it is stopped";
    // Unticking drops the refused end, so the timer is stored with end 0.
    Find<QCheckBox>(dialog, "disconnectAt")->setChecked(false);
    Find<QLineEdit>(dialog, "startTime")->setText(QString::fromStdString(Clock(kNow + 10)));
    Find(dialog, "setTimer")->click();
    return dialog.result() == QDialog::Accepted ? platform::IdOk : platform::IdCancel;
  });
  control.TimerCommand();
  EXPECT_TRUE(refusedOnce);
  EXPECT_EQ(control.TimerStart(), kNow + 10);
  EXPECT_EQ(control.TimerEnd(), 0);
  EXPECT_NE(Keeper().LogLines().back().find("Timer set to connect at " + Clock(kNow + 10)), std::string::npos);

  // The count-down the status bar shows, once a second.
  control.TimerTick();
  EXPECT_EQ(countdown, "Will connect in: 0:00:10");
  platform::SetNowForTest(kNow + 10);
  // The clock now stands at the start time: the countdown empties and the log shows the connection
  // starting.
  control.TimerTick();
  EXPECT_EQ(countdown, "");
  EXPECT_NE(Keeper().LogLines().back().find("Connecting ..."), std::string::npos);
}

TEST_F(ConnectTimerDialog, ClearTimerCancelsARunningTimer) {
  ConnectionControl& control = core->Control();
  // A start 300 seconds ahead and no end, so the dialog opens on a running timer.
  control.SetTimer(kNow + 300, 0);
  ui.host.QueueDialog([&](platform::DialogModel& m) {
    ui::ConnectTimerDialog dialog(dynamic_cast<ConnectTimerModel&>(m));
    EXPECT_EQ(Find<QLabel>(dialog, "timerStatus")->text(), "Timer is running");
    Find(dialog, "clearTimer")->click();
    return platform::IdOk;
  });
  control.TimerCommand();
  EXPECT_EQ(control.TimerStart(), 0);
  EXPECT_NE(Keeper().LogLines().back().find("Timer Cancelled"), std::string::npos);
}

}  // namespace
