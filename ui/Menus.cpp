/*
 * Holds the labels and layouts of the menus and turns them into Qt menus. Two static tables carry
 * the data: one maps a command id to its label, the other a popup name to its list of ids. The
 * actions themselves come from the CommandRegistry passed in, so the builders settle order and
 * grouping. BuildMenuBar fills the bar with the entries of both menu kinds, and ShowMenuKind then
 * switches kinds by hiding some of them. AssignAccessKeys works on a finished menu, so it has to
 * run after the last item was added.
 */
#include "ui/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <map>
#include <set>
#include <unordered_map>

#include "ui/CommandRegistry.h"

namespace ui {
namespace {

// Access keys are unique within each menu: where two items of one popup
// would share a letter, one of them takes another letter of its label.
const std::unordered_map<int, const char*>& Texts() {
  // Built on the first call and kept for the rest of the program. An id stands here once, however
  // many menus use it, since the map keeps a single entry for a key.
  static const std::unordered_map<int, const char*> texts = {
      // Menu 2.
      {kCmdPrint, "&Print..."},
      {kCmdPrintPreview, "Print Pre&view"},
      {kCmdPrintSetup, "P&rint Setup..."},
      {kCmdCheats, "C&heats"},
      {kCmdConnect, "&Connect"},
      {kCmdDisconnect, "&DisConnect"},
      {kCmdSetTimer, "Set &Timer"},
      {kCmdConfig, "Conf&ig"},
      {kCmdPostQueued, "Post &Queued"},
      {kCmdExit, "E&xit"},
      {kCmdGroups, "&Groups"},
      {kCmdServers, "&Servers"},
      {kCmdStatus, "S&tatus"},
      {kCmdKillFile, "&KillFile"},
      {kCmdOutbox, "&OutBox"},
      {kCmdCascade, "&Cascade"},
      {kCmdTile, "&Tile"},
      {kCmdArrangeIcons, "&Arrange Icons"},
      {kCmdToolBar, "T&oolbar"},
      {kCmdStatusBar, "&Status Bar"},
      {kCmdMenuBar, "&Menu Bar"},
      {kCmdHelpIndex, "&Index"},
      {kCmdUsingHelp, "&Using Help"},
      {kCmdAbout, "&About Quorvel..."},
      {kCmdItemHelp, "Item Help"},
      // Menu 4's "&Edit".
      {kCmdUndo, "&Undo"},
      {kCmdCut, "Cu&t"},
      {kCmdCopy, "&Copy"},
      {kCmdPaste, "&Paste"},
      // Menu 130.
      {1080, "Articles"},
      {1130, "Get Headers"},
      {1229, "Catch Up"},
      {1043, "Edit"},
      {1466, "Edit Defaults"},
      {1041, "Add Group"},
      {1042, "Delete"},
      {32786, "KillFile"},
      {1182, "Read"},
      {1082, "Fetch"},
      {1083, "Delete"},
      {1107, "Mark"},
      {1160, "Query"},
      {1106, "Parts"},
      {1132, "Decode"},
      {1134, "Manual"},
      {1133, "Save"},
      {1196, "Post"},
      {1198, "Cancel"},
      {1220, "Kill Posts"},
      {1084, "Show Deleted"},
      {1085, "UnDelete"},
      {1187, "UnExpire"},
      {32792, "ReFetch"},
      {1673, "Mi&nimize"},
      {1674, "Ma&ximize"},
      {1675, "&Restore"},
      {1070, "View 1"},
      {1071, "View 2"},
      {1105, "Tasks"},
      {1072, "Log"},
      {1383, "Purge"},
      {1709, "Save Log"},
      {1065, "Tickle"},
      {1676, "Mi&nimize"},
      {1677, "Ma&ximize"},
      {1678, "&Restore"},
      {1195, "Ok"},
      {1368, "Delete"},
      {1192, "ROT-13"},
      {1194, "Follow Up"},
      {1556, "EMail"},
      {1482, "KillFile"},
      {32791, "Set Font"},
      {1197, "Post"},
      {1369, "Cancel"},
      {1098, "Attachment"},
      {1346, "Add Headers"},
      {1587, "Save"},
      {1584, "Save"},
      {1588, "Post"},
      {1546, "Read"},
      {1547, "Query"},
      {1550, "Save"},
      {1545, "Edit"},
      {1549, "Resend"},
      {1543, "EMail"},
      {1544, "Post"},
      {1551, "Cancel"},
      {1541, "Delete"},
      {1542, "Show Deleted"},
      {1548, "UnDelete"},
      {1532, "Purge"},
  };
  return texts;
}

const std::map<QString, std::vector<int>>& ContextMenus() {
  // Constant after the first call, which is what lets ContextMenuItems hand out pointers into it.
  static const std::map<QString, std::vector<int>> menus = {
      {"Groups", {1080, 1130, 1229, 0, 1043, 1466, 1041, 1042, 32786}},
      {"Articles", {1182, 1082, 1083, 1107, 1160, 1106, 0, 1132, 1134, 1133, 0, 1196, 1198, 1220, 0, 1084, 1085,
                    1187, 32792, 0, 1673, 1674, 1675}},
      {"Status", {1070, 1071, 1105, 1072, 1383, 1709, 1065, 0, 1676, 1677, 1678}},
      {"Log", {1070, 1071, 1105, 1072, 1383, 1709, 0, 1676, 1677, 1678}},
      {"Read Art", {1195, 1368, 1192, 1160, 1194, 1556, 1482, 0, 32791}},
      {"Post Art", {1197, 1369, 1192, 1098, 1346, 1587, 0, 32791}},
      {"Edit Art", {1584, 1369, 1192, 1098, 1346, 1588, 0, 32791}},
      {"Outbox", {1546, 1547, 1550, 0, 1545, 0, 1549, 1543, 1544, 1551, 0, 1541, 1542, 1548, 1532}},
  };
  return menus;
}

// Names of dynamic properties on the bar's actions: BuildMenuBar sets them and ShowMenuKind reads
// them.
const char* const kTopMain = "quorvelMenu2Only";  // a top-level entry of menu 2 only
const char* const kTopText = "quorvelMenu4Only";  // of menu 4 only

// Adds the ids in the order given; 0 makes a separator and so cannot serve as a command id.
void AddItems(QMenu& menu, CommandRegistry& commands, std::initializer_list<int> ids) {
  for (int id : ids) {
    if (id == 0) menu.addSeparator();
    else menu.addAction(commands.Action(id));
  }
}

// The new menu belongs to `parent`. BuildMenuBar and AddMainMenu each ask for one of their own,
// while the actions in it come from the registry.
QMenu* FileMenu(QWidget* parent, CommandRegistry& commands) {
  auto* menu = new QMenu("&File", parent);
  menu->setObjectName("menuFile");
  AddItems(*menu, commands,
           {kCmdPrint, kCmdPrintPreview, kCmdPrintSetup, 0, kCmdCheats, 0, kCmdConnect, kCmdDisconnect,
            kCmdSetTimer, kCmdConfig, kCmdPostQueued, 0, kCmdExit});
  return menu;
}

QMenu* EditMenu(QWidget* parent, CommandRegistry& commands) {
  auto* menu = new QMenu("&Edit", parent);
  menu->setObjectName("menuEdit");
  AddItems(*menu, commands, {kCmdUndo, 0, kCmdCut, kCmdCopy, kCmdPaste});
  return menu;
}

QMenu* WindowMenu(QWidget* parent, CommandRegistry& commands) {
  auto* menu = new QMenu("&Window", parent);
  menu->setObjectName("menuWindow");
  AddItems(*menu, commands, {kCmdCascade, kCmdTile, kCmdArrangeIcons, 0, kCmdToolBar, kCmdStatusBar, kCmdMenuBar});
  return menu;
}

QMenu* HelpMenu(QWidget* parent, CommandRegistry& commands) {
  auto* menu = new QMenu("&Help", parent);
  menu->setObjectName("menuHelp");
  AddItems(*menu, commands, {kCmdHelpIndex, kCmdUsingHelp, 0, kCmdAbout});
  return menu;
}

}  // namespace

QString MenuText(int id) {
  const auto& texts = Texts();
  auto found = texts.find(id);
  return found == texts.end() ? QString() : QString::fromUtf8(found->second);
}

bool IsAlwaysDisabled(int id) {
  return id == kCmdPrint || id == kCmdPrintPreview || id == kCmdPrintSetup || id == kCmdHelpIndex ||
         id == kCmdUsingHelp || id == kCmdHelp;
}

bool IsCheckable(int id) {
  return id == kCmdConnect || id == kCmdSetTimer || id == kCmdExit || id == kCmdToolBar || id == kCmdStatusBar ||
         id == kCmdMenuBar;
}

void BuildMenuBar(QMenuBar& bar, CommandRegistry& commands) {
  bar.clear();
  bar.addMenu(FileMenu(&bar, commands));
  // addMenu returns the action that stands for the submenu in the bar, and it is this action that
  // carries the mark and gets hidden.
  QAction* edit = bar.addMenu(EditMenu(&bar, commands));
  edit->setProperty(kTopText, true);
  // Top-level items of their own: the bar shows text where the tool bar shows icons.
  for (int id : {kCmdConnect, kCmdGroups, kCmdServers, kCmdConfig, kCmdStatus, kCmdKillFile, kCmdOutbox}) {
    QAction* item = commands.MirrorAction(id, &bar);
    item->setObjectName(QString("menuBar%1").arg(id));
    // Connect and Config show in the Main kind alone; the other five of this loop stay visible in
    // both kinds.
    if (id == kCmdConnect || id == kCmdConfig) item->setProperty(kTopMain, true);
    bar.addAction(item);
  }
  bar.addMenu(WindowMenu(&bar, commands));
  bar.addMenu(HelpMenu(&bar, commands));
  // Both kinds are in the bar by now, so one has to be hidden: the bar starts as Main, without
  // Edit.
  ShowMenuKind(bar, MenuKind::Main);
}

// An action without a mark returns an invalid property, which reads as false, so File, Window,
// Help and the unmarked commands are left as they are.
void ShowMenuKind(QMenuBar& bar, MenuKind kind) {
  for (QAction* action : bar.actions()) {
    if (action->property(kTopMain).toBool()) action->setVisible(kind == MenuKind::Main);
    if (action->property(kTopText).toBool()) action->setVisible(kind == MenuKind::Text);
  }
}

// Carries the entries of the Main kind, hence no Edit menu. The access keys come last because they
// depend on the labels of all the items.
void AddMainMenu(QMenu& menu, CommandRegistry& commands) {
  menu.addMenu(FileMenu(&menu, commands));
  AddItems(menu, commands,
           {kCmdConnect, kCmdGroups, kCmdServers, kCmdConfig, kCmdStatus, kCmdKillFile, kCmdOutbox});
  menu.addMenu(WindowMenu(&menu, commands));
  menu.addMenu(HelpMenu(&menu, commands));
  AssignAccessKeys(menu);
}

// The pointer leads into the static table: it stays valid for the rest of the program and is not
// the caller's to free.
const std::vector<int>* ContextMenuItems(const QString& name) {
  const auto& menus = ContextMenus();
  auto found = menus.find(name);
  return found == menus.end() ? nullptr : &found->second;
}

// The names come in the map's sorted order, "Articles", "Edit Art", "Groups" and so on, not in the
// order the table is written.
QStringList ContextMenuNames() {
  QStringList names;
  for (const auto& [name, items] : ContextMenus()) names << name;
  return names;
}

// Keys are compared in lower case. With n, x and r already marked in a menu, "Read" finds r taken
// and becomes "R&ead". An item whose letters and digits are all taken stays without a key.
void AssignAccessKeys(QMenu& menu) {
  std::set<QChar> used;
  auto keyOf = [](const QString& text) -> QChar {
    const qsizetype at = text.indexOf('&');
    return at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : QChar();
  };
  // Marked keys are collected from the whole menu first, so an early item cannot take a letter
  // that a later item already marks.
  for (QAction* action : menu.actions())
    if (QChar key = keyOf(action->text()); !key.isNull()) used.insert(key);
  for (QAction* action : menu.actions()) {
    if (action->isSeparator() || !keyOf(action->text()).isNull()) continue;
    QString text = action->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text[i].toLower();
      if (!c.isLetterOrNumber() || used.count(c)) continue;
      used.insert(c);
      text.insert(i, '&');
      // This changes the action itself, so any other menu that shows the same action gets the new
      // label too.
      action->setText(text);
      break;
    }
  }
}

}  // namespace ui
