// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include "ui/ManualDecodeReader.h"

#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "articles/ArticleText.h"
#include "articles/Articles.h"
#include "articles/EncodedWords.h"
#include "articles/TextMatch.h"
#include "foundation/Confirmations.h"
#include "foundation/FileIO.h"
#include "ui/Controls.h"
#include "ui/QueryArticleDialog.h"

namespace ui {
namespace {

constexpr int kConfirmLinesDeleted = 0x10068;
constexpr std::size_t kLineMax = 256;
// More lines than a list should hold: the head, the marks, the last lines.
constexpr int kListMax = 20000;

}  // namespace

// Runs a modal dialog, so it returns only once the user has closed it. False also covers a missing
// store, a missing body path and a file that would not open, so a caller cannot tell those from
// OK.
bool ReadForManualDecode(int group, std::uint32_t articleId, QWidget* parent) {
  CGroups* groups = TheGroups();
  auto* store = groups ? dynamic_cast<Articles*>(groups->AcquireStore(group, false, false)) : nullptr;
  if (!store) return false;
  // Gives the store back on each return below. It is declared before the dialog and so destroyed
  // after it, which lets Query use the store for as long as the dialog runs.
  struct Release {
    CGroups* groups;
    int group;
    ~Release() { groups->ReleaseStore(group); }
  } release{groups, group};
  std::string path;
  if (!store->BodyPath(articleId, path)) return false;
  CFileIO file;
  if (file.Open(path, ReadShared) != 0) {
    file.ShowError();
    return false;
  }
  QDialog dialog(parent);
  dialog.setObjectName("Read Article for Manual Decode");
  auto* layout = new QVBoxLayout(&dialog);
  auto* list = new QListWidget(&dialog);
  NameControl(list, "Article lines");
  list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  list->setMinimumSize(640, 400);
  QString title;
  char line[kLineMax + 1];
  long number = 0;
  int removed = 0, markAt = -1;
  QStringList rows;
  while (file.ReadLine(line, sizeof line, 1)) {
    const std::string_view text(line);
    if (title.isEmpty() && StartsWithNoCase(line, text.size(), "subject:")) {
      std::string_view v = text.substr(8);
      while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      title = Q(DecodeHeaderText(v));
    }
    // The number counts the lines read, not the rows kept, so after a cut the tail still shows its
    // real positions.
    rows << QString::asprintf("%05ld: ", ++number) + Q(ToUtf8(text, {}));
    if (rows.size() > kListMax) {
      // The lines 20 before the end go, five the first time, one after that.
      if (markAt < 0) {
        // The 20001st row sets markAt to 19981, and rows 19981 to 19985 go, leaving 15 behind the
        // cut. Five lines later the size is 20001 again, and from then on one row goes for each
        // row added, so 19 stay behind the mark.
        markAt = static_cast<int>(rows.size()) - 20;
        for (int i = 0; i < 5; ++i) rows.removeAt(markAt);
        removed += 5;
      } else {
        rows.removeAt(markAt);
        ++removed;
      }
    }
  }
  file.Close();
  if (markAt >= 0) {
    // Each insert at the same index pushes the earlier ones down, so the count ends up between the
    // two marks.
    rows.insert(markAt, ">>>>>");
    rows.insert(markAt, Q(LinesDeletedText(removed)));
    rows.insert(markAt, ">>>>>");
  }
  list->addItems(rows);
  dialog.setWindowTitle(title.isEmpty() ? QString("Read Article for Manual Decode") : title);
  layout->addWidget(list, 1);
  auto* buttons = new QHBoxLayout();
  // OK and Remove both accept the dialog, so only this flag tells them apart.
  bool remove = false;
  buttons->addWidget(Button("OK", &dialog, [&dialog] { dialog.accept(); }));
  buttons->addWidget(Button("&Remove", &dialog, [&] {
    remove = true;
    dialog.accept();
  }));
  buttons->addWidget(Button("&Query", &dialog, [&] { ShowQueryArticle(*store, articleId, &dialog); }));
  buttons->addStretch(1);
  layout->addLayout(buttons);
  if (markAt >= 0) {
    const std::string t = S(dialog.windowTitle());
    CConfirm::SetTexts(t.c_str(), LinesDeletedText(removed).c_str());
    CConfirm::Ask(kConfirmLinesDeleted);
  }
  dialog.exec();
  return remove;
}

}  // namespace ui
