#pragma once
#include <QString>
#include <QStringList>

#include <vector>

class QMenu;
class QMenuBar;
class QWidget;

namespace ui {

class CommandRegistry;

// Command ids of the frame.
enum FrameCommand {
  kCmdPostQueued = 119,
  kCmdGroups = 32771,
  kCmdServers = 32772,
  kCmdConfig = 32773,
  kCmdStatus = 32774,
  kCmdConnect = 32775,
  kCmdCheats = 32776,
  kCmdChildEscape = 32778,
  kCmdChildDelete = 32779,
  kCmdDisconnect = 32780,
  kCmdMenuBar = 32782,
  kCmdKillFile = 32784,
  kCmdOutbox = 32788,
  kCmdSetTimer = 32790,
  kCmdPrintSetup = 57606,
  kCmdPrint = 57607,
  kCmdPrintPreview = 57609,
  kCmdCopy = 57634,
  kCmdCut = 57635,
  kCmdPaste = 57637,
  kCmdUndo = 57643,
  kCmdArrangeIcons = 57649,
  kCmdCascade = 57650,
  kCmdTile = 57651,
  kCmdAbout = 57664,
  kCmdExit = 57665,
  kCmdHelpIndex = 57666,
  kCmdUsingHelp = 57668,
  kCmdItemHelp = 57669,
  kCmdHelp = 57670,
  kCmdNextPane = 57680,
  kCmdPreviousPane = 57681,
  kCmdToolBar = 59392,
  kCmdStatusBar = 59393,
};

// The text a command's menu item carries (with '&'), in the main menus and
// the context popups alike; empty for an id no menu holds.
QString MenuText(int id);
// The print and help items: always grayed.
bool IsAlwaysDisabled(int id);
// Items that carry a check mark.
bool IsCheckable(int id);

// The menus of the frame: menu 2 (also the menu of the groups, articles,
// status and outbox windows) or menu 4 (reading and composing windows).
enum class MenuKind { Main, Text };
// Which top-level entries each kind shows; the menu bar holds all of them.
void BuildMenuBar(QMenuBar& bar, CommandRegistry& commands);
void ShowMenuKind(QMenuBar& bar, MenuKind kind);
// The whole main menu as popups of `menu` (the "&Main Menu" item).
void AddMainMenu(QMenu& menu, CommandRegistry& commands);

// The popups of menu 130 by name ("Groups", "Articles", "Status", "Log",
// "Read Art", "Post Art", "Edit Art", "Outbox"): their command ids, 0 for
// a separator. Null for an unknown name.
const std::vector<int>* ContextMenuItems(const QString& name);
QStringList ContextMenuNames();

// Gives every item of `menu` without an access key the first letter of its
// text that no other item of the menu uses.
void AssignAccessKeys(QMenu& menu);

}  // namespace ui
