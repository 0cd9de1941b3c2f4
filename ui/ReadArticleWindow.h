#pragma once
#include <QWidget>

#include <cstdint>
#include <string>

class Articles;
class QPlainTextEdit;

namespace ui {

class CMainFrame;

// The reading view of a group article: the article's text as the loader
// makes it (within 64000 bytes, readable as UTF-8), read only, in the
// group's body font, with OK, Delete, Query, Follow Up, EMail and ROT-13.
class ReadArticleWindow : public QWidget {
  Q_OBJECT
public:
  ReadArticleWindow(Articles& store, std::uint32_t articleId, CMainFrame* frame, QWidget* parent = nullptr);

  // False when the text could not be loaded (the file error was shown).
  bool Loaded() const { return loaded; }
  int LinesLeftOut() const { return leftOut; }
  QPlainTextEdit& Editor() { return *editor; }
  std::uint32_t ArticleId() const { return id; }
  void RunCommand(int id);
  // ROT-13 of the selection, or of the body; asks first above 512 lines.
  void Rot13();

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void Delete(bool ask);

  Articles& store;
  std::uint32_t id;
  CMainFrame* frame;
  QPlainTextEdit* editor;
  bool loaded = false;
  int leftOut = 0;
};

}  // namespace ui
