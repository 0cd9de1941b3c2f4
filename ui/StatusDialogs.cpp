#include "ui/StatusDialogs.h"

#include <QApplication>

// Before any Qt keyword header: the server table has a member named like Qt's "slots".
#include "comm/ServerTest.h"

#include "comm/ConnectionControl.h"
#include "comm/SessionTickle.h"
#include "core/MaintenanceCommands.h"
#include "ui/CheatsDialog.h"
#include "ui/ConnectTimerDialog.h"
#include "ui/QtUiHost.h"
#include "ui/ServerTestDialog.h"
#include "ui/TickleDialog.h"

namespace ui {
namespace {

template <typename Model, typename View>
QtUiHost::ViewRunner Modal() {
  return [](platform::DialogModel& m) {
    auto* model = dynamic_cast<Model*>(&m);
    if (!model) return static_cast<int>(platform::IdCancel);
    View view(*model, QApplication::activeWindow());
    return view.exec() == QDialog::Accepted ? static_cast<int>(platform::IdOk) : static_cast<int>(platform::IdCancel);
  };
}

}  // namespace

void RegisterStatusDialogs(QtUiHost& host) {
  host.RegisterView("Test Server", [](platform::DialogModel& m) {
    auto* model = dynamic_cast<ServerTestModel*>(&m);
    if (!model) return static_cast<int>(platform::IdCancel);
    ServerTestDialog view(*model, QApplication::activeWindow());
    return view.Run();
  });
  host.RegisterView(SessionTickleModel().DialogName(), Modal<SessionTickleModel, TickleDialog>());
  host.RegisterView(ConnectTimerModel().DialogName(), Modal<ConnectTimerModel, ConnectTimerDialog>());
  host.RegisterView("Cheats", Modal<CheatsModel, CheatsDialog>());
}

}  // namespace ui
