#include "servers/ServersDialog.h"

#include "ui/ServersWindows.h"

#include "servers/AllGroups.h"
#include "servers/GroupServerEdit.h"
#include "servers/GroupSheet.h"
#include "servers/ReserveDialog.h"
#include "servers/ServerEdit.h"

#include "ui/AllGroupsDialog.h"
#include "ui/FileNameDialog.h"
#include "ui/GroupServerDialog.h"
#include "ui/GroupSheetDialog.h"
#include "ui/ModelDialog.h"
#include "ui/QtUiHost.h"
#include "ui/ReserveServersDialog.h"
#include "ui/ResetGroupsDialog.h"
#include "ui/ServerEditDialog.h"
#include "ui/ServersListDialog.h"

namespace ui {

void RegisterServersViews(QtUiHost& host) {
  host.RegisterView("Server", RunModelDialog<ServerEditDialog, ServerEditModel>);
  host.RegisterView("Reset Group Properties for Server", RunModelDialog<ResetGroupsDialog, ResetGroupsModel>);
  host.RegisterView("Input File Name", RunModelDialog<FileNameDialog, FileNameModel>);
  host.RegisterView("List of UseNet News Servers", RunModelDialog<ServersListDialog, ServersDialogModel>);
  host.RegisterView("List of Reserve Servers", RunModelDialog<ReserveServersDialog, ReserveDialogModel>);
  host.RegisterView("List of All UseNet Groups", RunModelDialog<AllGroupsDialog, AllGroupsDialogModel>);
  host.RegisterView("Edit Group Servers", RunModelDialog<GroupServerDialog, GroupServerModel>);
  host.RegisterView("Group Properties", RunModelDialog<GroupSheetDialog, GroupSheetModel>);
}

int ShowServersList() {
  CServers* servers = TheServers();
  if (!servers) return 0;
  ServersDialogModel model(*servers);
  return platform::Ui().Run(model);
}

}  // namespace ui
