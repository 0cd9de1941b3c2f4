#pragma once
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <utility>

class QAction;
class QWidget;

namespace ui {

// What a command's menu item and tool-bar button show.
struct CommandState {
  bool enabled = true;
  bool checked = false;
};

// Command ids (menu items, tool-bar buttons, accelerators) and who handles
// them. A handler belongs to the frame (scope null) or to a window: a window's
// handler gets the command while that window, or a widget inside it, is the
// one the command is for (its own context menu, or the active child window
// for the frame's menus, tool bar and accelerators); otherwise the frame's
// handler runs. A command nobody handles says so politely.
class CommandRegistry : public QObject {
  Q_OBJECT
public:
  using Handler = std::function<void()>;
  using State = std::function<CommandState()>;

  explicit CommandRegistry(QObject* parent = nullptr);
  ~CommandRegistry() override;

  // The frame's one action of a command: its text as the menus show it, the
  // prompt as its status tip, the tip as its tool tip. Triggering it runs the
  // command for the window that `ScopeSource` names (the active child).
  QAction* Action(int id);
  // Another action of the same command for a second place in the frame (a
  // top-level item that also stands in a popup); kept up to date with the
  // first.
  QAction* MirrorAction(int id, QObject* parent);
  // A one-off action of a menu built for `scope` (a context menu), with the
  // state the command has there now.
  QAction* ScopedAction(int id, QWidget* scope, QObject* parent);
  void SetScopeSource(std::function<QWidget*()> source) { scopeSource = std::move(source); }

  // Installs (or, with a null handler, removes) the handler of `id`. A
  // window's handlers go when the window is destroyed.
  void SetHandler(int id, Handler handler, QWidget* scope = nullptr);
  // Enabled and checked, asked whenever a menu opens and the bars refresh.
  void SetState(int id, State state, QWidget* scope = nullptr);
  // Every handler and state of a window.
  void RemoveScope(QWidget* scope);

  // Runs the command for `scope` (or the frame). False when no handler
  // exists (the polite note was shown).
  bool Run(int id, QWidget* scope = nullptr);
  bool HasHandler(int id, QWidget* scope = nullptr) const;
  CommandState StateOf(int id, QWidget* scope = nullptr) const;
  // Refreshes every action of the frame for the current scope.
  void UpdateActions();

  // The note shown for a command nobody handles yet.
  static QString NotAvailableText(int id);

private:
  using Key = std::pair<const QWidget*, int>;
  // The registered window that holds `widget` (itself or an ancestor), or null.
  const QWidget* ScopeOf(const QWidget* widget) const;
  void Watch(QWidget* scope);

  QAction* MakeAction(int id, QObject* parent);
  void Refresh(int id, QAction* action, QWidget* scope) const;

  std::map<int, QAction*> actions;
  std::multimap<int, QPointer<QAction>> mirrors;
  std::map<Key, Handler> handlers;
  std::map<Key, State> states;
  std::map<const QWidget*, QMetaObject::Connection> watched;
  std::function<QWidget*()> scopeSource;
};

}  // namespace ui
