/*
 * Registers with the host, under each dialog's name, a function that builds the Qt dialog over the
 * model it is handed and returns the dialog's result.
 */
#include "ui/StatusDialogs.h"

#include <QApplication>

// Before any Qt keyword header: the server table has a member named like Qt's "slots".
#include "comm/ServerTest.h"

#include "comm/ConnectionControl.h"
#include "comm/SessionTickle.h"
#include "core/MaintenanceCommands.h"
#include "ui/CheatsDialog.h"
#include "ui/ConnectTimerDialog.h"
#include "ui/ModelDialog.h"
#include "ui/QtUiHost.h"
#include "ui/ServerTestDialog.h"
#include "ui/TickleDialog.h"

namespace ui {
void RegisterStatusDialogs(QtUiHost& host) {
  host.RegisterView("Test Server", [](platform::DialogModel& m) {
    // A model of another type gives a null cast here and is answered as Cancel, without a dialog
    // being opened.
    auto* model = dynamic_cast<ServerTestModel*>(&m);
    if (!model) return static_cast<int>(platform::IdCancel);
    ServerTestDialog view(*model, QApplication::activeWindow());
    return view.Run();
  });
  // A temporary model is made just for its name, so the key is the one the model itself reports.
  host.RegisterView(SessionTickleModel().DialogName(), RunModelDialog<TickleDialog, SessionTickleModel>);
  host.RegisterView(ConnectTimerModel().DialogName(), RunModelDialog<ConnectTimerDialog, ConnectTimerModel>);
  host.RegisterView("Cheats", RunModelDialog<CheatsDialog, CheatsModel>);
}

}  // namespace ui
