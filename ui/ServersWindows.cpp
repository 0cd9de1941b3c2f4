#include "servers/ServersDialog.h"

#include "ui/ServersWindows.h"

#include "ui/AllGroupsDialog.h"
#include "ui/FileNameDialog.h"
#include "ui/GroupServerDialog.h"
#include "ui/GroupSheetDialog.h"
#include "ui/QtUiHost.h"
#include "ui/ReserveServersDialog.h"
#include "ui/ResetGroupsDialog.h"
#include "ui/ServerEditDialog.h"
#include "ui/ServersListDialog.h"

namespace ui {

void RegisterServersViews(QtUiHost& host) {
  host.RegisterView("Server", RunServerEdit);
  host.RegisterView("Reset Group Properties for Server", RunResetGroups);
  host.RegisterView("Input File Name", RunFileName);
  host.RegisterView("List of UseNet News Servers", RunServersList);
  host.RegisterView("List of Reserve Servers", RunReserveServers);
  host.RegisterView("List of All UseNet Groups", RunAllGroups);
  host.RegisterView("Edit Group Servers", RunGroupServer);
  host.RegisterView("Group Properties", RunGroupSheet);
}

int ShowServersList() {
  CServers* servers = TheServers();
  if (!servers) return 0;
  ServersDialogModel model(*servers);
  return platform::Ui().Run(model);
}

}  // namespace ui
