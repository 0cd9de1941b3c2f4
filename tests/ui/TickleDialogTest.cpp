/*
 * Drives the tickle dialog through its widgets and checks that the model's values fill it when it
 * is built and that OK writes the changed ones back.
 */
#include "tests/ui/StatusWindowFixture.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>

#include "comm/SessionTickle.h"
#include "ui/TickleDialog.h"

namespace {

using TickleDialog = StatusWindowsTest;

TEST_F(TickleDialog, OkWritesTheChosenEventIntoTheModel) {
  SessionTickleModel model;
  model.number = 3;
  ui::TickleDialog dialog(model);
  dialog.show();
  ExpectAccessibleNames(dialog);
  EXPECT_EQ(Find<QSpinBox>(dialog, "session")->value(), 3);
  EXPECT_TRUE(Find<QRadioButton>(dialog, "readSignal")->isChecked());
  Shoot(dialog, "tickle");
  // The session moves from 3 to 2, so a model that OK left untouched cannot pass.
  Find<QSpinBox>(dialog, "session")->setValue(2);
  Find<QRadioButton>(dialog, "lookupTimeout")->click();
  Find<QCheckBox>(dialog, "disableServer")->setChecked(true);
  Find(dialog, "ok")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(model.number, 2);
  EXPECT_EQ(model.event, 8);
  EXPECT_TRUE(model.disableServer);
  EXPECT_FALSE(model.disableAll);
}

}  // namespace
