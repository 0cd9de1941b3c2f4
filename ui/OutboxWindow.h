#pragma once
#include <QWidget>

#include <memory>

#include "compose/OutboxWindowModel.h"

class QLabel;
class QMenu;
class QToolBar;

namespace ui {

class CMainFrame;
class CommandRegistry;
class LineList;
class LineTableModel;

// "Outbox posts and EMail": the outbox's items under the dialog bar with its
// status field, one line per item with its marks, following every change
// of the store. Closing only hides it; the store lives on.
class OutboxWindow : public QWidget {
public:
  explicit OutboxWindow(OutboxStore& store, QWidget* parent = nullptr);
  ~OutboxWindow() override;

  OutboxWindowModel& Model() { return *model; }
  LineList* List() const { return list; }
  QLabel* Status() const { return status; }
  // The "Outbox" context menu while the window is outside a frame.
  QMenu* ContextMenu() const { return menu; }
  void RunCommand(int id);
  // From here the bar, the keys and the frame's menus run the commands
  // through the frame's registry, and the context menu is the frame's.
  void PlugInto(CMainFrame& frame);
  // Rebuilds the list from the store (as opening the window does).
  void Reopen();

  QSize sizeHint() const override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Invoke(int id);
  void Refresh();
  void HideWindow();
  void ShowMenu(const QPoint& at);
  void Properties();
  void Query();
  // Read: the item's text in a window of its own.
  void ShowText(std::uint32_t id);

  OutboxStore& store;
  std::unique_ptr<OutboxWindowModel> model;
  QToolBar* bar;
  QLabel* status;
  LineTableModel* lines;
  LineList* list;
  QMenu* menu;
  QAction* showDeleted = nullptr;
  int listener = 0;
  int serverListener = 0;
  int shownServers = -1;
  std::string shownStatus;
  CommandRegistry* registry = nullptr;
  CMainFrame* frame = nullptr;
};

}  // namespace ui
