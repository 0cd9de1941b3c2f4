#pragma once
#include <QWidget>

#include <map>

class Articles;
class QLineEdit;
class QPushButton;

namespace ui {

class ArticleListView;
class CMainFrame;

// The articles window of one group store: the dialog bar (three rows of
// the article commands and the status line), the list, the "Articles"
// context menu and the keys. Closing, OK and Esc only hide it; the store
// lives on in the group table's cache.
class ArticlesWindow : public QWidget {
  Q_OBJECT
public:
  ArticlesWindow(Articles& store, CMainFrame* frame, QWidget* parent = nullptr);
  ~ArticlesWindow() override;

  Articles& Store() { return store; }
  ArticleListView& List() { return *list; }
  // Runs one of the window's commands by its id (buttons, menu, keys).
  void RunCommand(int id);
  void RefreshAll();

  // How "Read" opens the reading view (the plug-in puts it into the frame).
  static void SetReadOpener(void (*open)(Articles& store, std::uint32_t id, QWidget* over));

protected:
  void closeEvent(QCloseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

private:
  void AddButton(int id, const QString& label, int row, int column, int span = 1);
  void UpdateStatus();

  Articles& store;
  CMainFrame* frame;
  ArticleListView* list;
  QLineEdit* status;
  std::map<int, QPushButton*> buttons;
};

}  // namespace ui
