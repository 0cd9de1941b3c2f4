/*
 * Routes command ids to handlers and keeps the actions that show them up to date. A triggered
 * action calls Run with a widget; ScopeOf climbs from it to the nearest registered window, whose
 * handler is preferred to the frame's, stored under a null scope. States are looked up the same
 * way. After a handler returns, UpdateActions refreshes the frame's actions and their mirrors,
 * while a scoped action gets its state once, when it is made.
 */
#include "ui/CommandRegistry.h"

#include <QAction>
#include <QWidget>

#include "platform/UiHost.h"
#include "ui/CommandStrings.h"
#include "ui/Menus.h"

namespace ui {

CommandRegistry::CommandRegistry(QObject* parent) : QObject(parent) {}

CommandRegistry::~CommandRegistry() {
  // Cuts the connections while the maps still exist; QObject's own destructor would do so only
  // after they are gone.
  for (auto& [scope, connection] : watched) QObject::disconnect(connection);
}

QAction* CommandRegistry::MakeAction(int id, QObject* parent) {
  auto* action = new QAction(MenuText(id), parent);
  action->setObjectName(QString("command%1").arg(id));
  const QString prompt = CommandPrompt(id);
  const QString tip = CommandTip(id);
  action->setStatusTip(prompt);
  action->setWhatsThis(prompt);
  // Without a tip the menu text serves, minus its mnemonic mark: "&Find" becomes "Find".
  action->setToolTip(tip.isEmpty() ? QString(MenuText(id)).remove('&') : tip);
  action->setCheckable(IsCheckable(id));
  return action;
}

QAction* CommandRegistry::Action(int id) {
  auto found = actions.find(id);
  if (found != actions.end()) return found->second;
  QAction* action = MakeAction(id, this);
  // The scope is asked for at each trigger, not here, so one action follows the active window.
  connect(action, &QAction::triggered, this, [this, id] { Run(id, scopeSource ? scopeSource() : nullptr); });
  actions.emplace(id, action);
  return action;
}

QAction* CommandRegistry::MirrorAction(int id, QObject* parent) {
  QAction* action = MakeAction(id, parent);
  connect(action, &QAction::triggered, this, [this, id] { Run(id, scopeSource ? scopeSource() : nullptr); });
  // The mirror belongs to `parent` and may be deleted with it; the map holds a QPointer that then
  // turns null.
  mirrors.emplace(id, action);
  return action;
}

QAction* CommandRegistry::ScopedAction(int id, QWidget* scope, QObject* parent) {
  QAction* action = MakeAction(id, parent);
  // If the window is destroyed before the trigger, this is null and Run falls back to the frame's
  // handler.
  QPointer<QWidget> target = scope;
  connect(action, &QAction::triggered, this, [this, id, target] { Run(id, target.data()); });
  Refresh(id, action, scope);
  return action;
}

void CommandRegistry::Refresh(int id, QAction* action, QWidget* scope) const {
  if (IsAlwaysDisabled(id)) {
    action->setEnabled(false);
    return;
  }
  const CommandState state = StateOf(id, scope);
  action->setEnabled(state.enabled);
  // setChecked does not emit triggered, so refreshing never runs the command.
  if (action->isCheckable()) action->setChecked(state.checked);
}

void CommandRegistry::Watch(QWidget* scope) {
  if (!scope || watched.count(scope)) return;
  // When destroyed is emitted the widget part is already gone; `scope` serves only as a key from
  // here on.
  watched[scope] = connect(scope, &QObject::destroyed, this, [this, scope] { RemoveScope(scope); });
}

void CommandRegistry::SetHandler(int id, Handler handler, QWidget* scope) {
  if (!handler) {
    // The window stays in `watched`, so ScopeOf still stops at it.
    handlers.erase({scope, id});
    return;
  }
  Watch(scope);
  handlers[{scope, id}] = std::move(handler);
}

void CommandRegistry::SetState(int id, State state, QWidget* scope) {
  if (!state) {
    states.erase({scope, id});
    return;
  }
  Watch(scope);
  states[{scope, id}] = std::move(state);
}

void CommandRegistry::RemoveScope(QWidget* scope) {
  // Null is the frame's own scope, whose entries must not be swept away here.
  if (!scope) return;
  std::erase_if(handlers, [scope](const auto& entry) { return entry.first.first == scope; });
  std::erase_if(states, [scope](const auto& entry) { return entry.first.first == scope; });
  auto found = watched.find(scope);
  if (found != watched.end()) {
    QObject::disconnect(found->second);
    watched.erase(found);
  }
}

// The nearest registered window wins. If it has no handler for an id, Run goes on to the frame's,
// not to a registered window further out.
const QWidget* CommandRegistry::ScopeOf(const QWidget* widget) const {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (watched.count(w)) return w;
  return nullptr;
}

bool CommandRegistry::HasHandler(int id, QWidget* scope) const {
  const QWidget* owner = ScopeOf(scope);
  return (owner && handlers.count({owner, id})) || handlers.count({nullptr, id});
}

bool CommandRegistry::Run(int id, QWidget* scope) {
  const QWidget* owner = ScopeOf(scope);
  auto found = owner ? handlers.find({owner, id}) : handlers.end();
  if (found == handlers.end()) found = handlers.find({nullptr, id});
  if (found == handlers.end()) {
    platform::ShowMessage(NotAvailableText(id).toStdString(), "Quorvel", platform::Buttons::Ok,
                          platform::Icon::Information);
    return false;
  }
  // A copy: the handler may replace itself or close its window.
  Handler handler = found->second;
  handler();
  // The handler may have changed what the states report, so the menus and bars are refreshed at
  // once.
  UpdateActions();
  return true;
}

CommandState CommandRegistry::StateOf(int id, QWidget* scope) const {
  const QWidget* owner = ScopeOf(scope);
  auto found = owner ? states.find({owner, id}) : states.end();
  if (found == states.end()) found = states.find({nullptr, id});
  return found == states.end() ? CommandState{} : found->second();
}

void CommandRegistry::UpdateActions() {
  QWidget* scope = scopeSource ? scopeSource() : nullptr;
  for (auto& [id, action] : actions) Refresh(id, action, scope);
  for (auto it = mirrors.begin(); it != mirrors.end();) {
    if (!it->second) {
      // Mirrors whose action was deleted are dropped here; erase returns the next entry, so the
      // loop must not advance again.
      it = mirrors.erase(it);
      continue;
    }
    Refresh(it->first, it->second, scope);
    ++it;
  }
}

QString CommandRegistry::NotAvailableText(int id) {
  QString name = CommandTip(id);
  if (name.isEmpty()) name = QString(MenuText(id)).remove('&');
  if (name.isEmpty()) name = QString("Command %1").arg(id);
  return QString("\"%1\" is not available in this version of Quorvel yet.").arg(name);
}

}  // namespace ui
