/*
 * Connects the server and group dialogs to the program. RegisterServersViews pairs view names with
 * dialog and model types, and PlugIntoFrame adds the group window to the main frame and sets the
 * command handlers. A static FramePlugin hands both functions over, so no other code here calls
 * them. The Servers command goes through ShowServersList, which builds a model and lets the UI
 * host run it.
 */
#include "servers/ServersDialog.h"

#include "ui/ServersWindows.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "articles/Articles.h"
#include "core/Core.h"
#include "foundation/Config.h"
#include "servers/TableLinks.h"

#include "servers/AllGroups.h"
#include "servers/GroupServerEdit.h"
#include "servers/GroupSheet.h"
#include "servers/ReserveDialog.h"
#include "servers/ServerEdit.h"

#include "ui/AllGroupsDialog.h"
#include "ui/FileNameDialog.h"
#include "ui/GroupServerDialog.h"
#include "ui/CommandRegistry.h"
#include "ui/FramePlugin.h"
#include "ui/GroupListWindow.h"
#include "ui/GroupSheetDialog.h"
#include "ui/MainFrame.h"
#include "ui/ModelDialog.h"
#include "ui/QtUiHost.h"
#include "ui/ReserveServersDialog.h"
#include "ui/ResetGroupsDialog.h"
#include "ui/ServerEditDialog.h"
#include "ui/ServersListDialog.h"

namespace ui {

// The template arguments pair a dialog with the model type its constructor takes. A new view needs
// its own name here.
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

namespace {

// The group window in the frame, and the Servers and Groups commands.
void PlugIntoFrame(CMainFrame& frame) {
  auto* window = new GroupListWindow(frame.Core().Groups());
  QMdiSubWindow* sub = frame.AddChildWindow(window, {kSlotGroups, MenuKind::Main, nullptr});
  GroupListWindow::KeepOpenWhenClosed(sub);
  window->PlugInto(frame);
  CommandRegistry& commands = frame.Commands();
  commands.SetHandler(kCmdServers, [] { ShowServersList(); });
  // The handler keeps plain pointers to sub and window, so both must exist for as long as the
  // command can run.
  commands.SetHandler(kCmdGroups, [&frame, sub, window] {
    // The window is restored before it is activated, as it may be minimized; setFocus then moves
    // the keyboard into the group list.
    sub->showNormal();
    frame.MdiArea()->setActiveSubWindow(sub);
    window->setFocus();
  });
  // Until the articles window and the kill-file dialog are there, their
  // commands say so.
  auto notYet = [](int id) {
    platform::ShowMessage(CommandRegistry::NotAvailableText(id).toStdString(), platform::AppTitle(),
                          platform::Buttons::Ok, platform::Icon::Information);
  };
  // The hook is tested at each call and not once at set-up, so the command starts to work as soon
  // as a hook is there, whatever the order of plugging in.
  commands.SetHandler(
      kCmdArticles,
      [window, notYet] { Articles::HasWindowHook() ? window->RunCommand(kCmdArticles) : notYet(kCmdArticles); }, window);
  // The same test at call time, here for the kill-file editor.
  commands.SetHandler(
      kCmdGroupKillFile,
      [window, notYet] { GetKillFileEditor() ? window->RunCommand(kCmdGroupKillFile) : notYet(kCmdGroupKillFile); },
      window);
}

// Constructed with the program's static objects, before any frame is at hand; that is why it takes
// functions to be called later.
FramePlugin plugin("servers", RegisterServersViews, PlugIntoFrame);

}  // namespace

// Returns 0 when the process has no server table, otherwise the result of the run. The model is a
// local, so the host must be done with it when Run returns.
int ShowServersList() {
  CServers* servers = TheServers();
  if (!servers) return 0;
  ServersDialogModel model(*servers);
  return platform::Ui().Run(model);
}

}  // namespace ui
