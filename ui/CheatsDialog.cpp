/*
 * Edits the four numbers of a CheatsModel and starts the model's actions on them. The constructor
 * fills the fields from the model and wires the buttons; ReadFields writes the numbers back before
 * an action that uses them runs. HandOver runs such an action and closes the dialog on success,
 * while Report shows the text of a failure. The second dialog only lists the record sizes.
 */
#include "ui/CheatsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/MaintenanceCommands.h"
#include "platform/UiHost.h"
#include "ui/NamedButton.h"

namespace ui {
namespace {

// QDialog would otherwise let a focused button take over as default; with this off, Enter in a
// field keeps going to OK.
QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
  QPushButton* b = NamedButton(text, name, parent);
  b->setAutoDefault(false);
  return b;
}

// The validator limits what can be typed, but an empty field is still possible, so ReadFields has
// to check again.
QLineEdit* Field(const char* name, const QString& accessible, const QString& text, const QString& pattern,
                 QWidget* parent) {
  auto* f = new QLineEdit(text, parent);
  f->setObjectName(name);
  f->setAccessibleName(accessible);
  f->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), f));
  return f;
}

}  // namespace

CheatsDialog::CheatsDialog(CheatsModel& m, QWidget* parent)
    : QDialog(parent),
      model(m),
      file(Field("fileNumber", "File Number", QString::number(m.fileNumber), "[0-9]{1,7}", this)),
      server(Field("serverKey", "Server Key", QString::number(m.serverKey, 16), "[0-9A-Fa-f]{1,8}", this)),
      group(Field("groupNumber", "Group Number", QString::number(m.groupNumber), "[0-9]{1,9}", this)),
      article(Field("articleId", "Article Id", QString::number(m.articleId), "[0-9]{1,9}", this)) {
  setObjectName("cheats");
  setWindowTitle(QString::fromStdString(model.DialogName()));

  auto* fields = new QFormLayout;
  // The buddy makes the letter after & in the label move the focus to its field.
  auto add = [&](const QString& label, QLineEdit* field) {
    auto* l = new QLabel(label, this);
    l->setBuddy(field);
    fields->addRow(l, field);
  };
  add("&File Number", file);
  add("Server &Key", server);
  add("Group N&umber", group);
  add("Article I&d", article);

  auto* groupButton = Button("&GROUP", "group", this);
  auto* headers = Button("&HEADERS", "headers", this);
  auto* articleButton = Button("&ARTICLE", "article", this);
  auto* list = Button("&NNTP List", "nntpList", this);
  auto* tickleArts = Button("Tickle Arts &BG", "tickleArts", this);
  auto* tickleDecoder = Button("Tickle Dd&cr BG", "tickleDecoder", this);
  auto* sizes = Button("&Sizes", "sizes", this);
  auto* snap = Button("S&nap", "snap", this);
  auto* dump = Button("Du&mp", "dump", this);
  auto* ok = Button("OK", "ok", this);
  auto* cancel = Button("Cancel", "cancel", this);
  ok->setDefault(true);
  // The buttons that HandOver disables while an action runs; the tickle buttons and Cancel are not
  // among them.
  working = {ok, groupButton, headers, articleButton, list};

  auto* grid = new QGridLayout;
  QPushButton* order[] = {groupButton, headers, articleButton, list, tickleArts, tickleDecoder, sizes, snap, dump};
  // Fills rows of three: index 5, tickleDecoder, lands in row 1, column 2. The bound must match
  // the length of `order`.
  for (int i = 0; i < 9; ++i) grid->addWidget(order[i], i / 3, i % 3);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(ok);
  bottom->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(grid);
  layout->addLayout(bottom);

  connect(groupButton, &QPushButton::clicked, this, [this] { HandOver(&CheatsModel::Group); });
  connect(headers, &QPushButton::clicked, this, [this] { HandOver(&CheatsModel::Headers); });
  connect(articleButton, &QPushButton::clicked, this, [this] { HandOver(&CheatsModel::Article); });
  connect(list, &QPushButton::clicked, this, [this] { HandOver(&CheatsModel::NntpList); });
  // Stays open afterwards, whether or not there was a problem to report.
  connect(tickleArts, &QPushButton::clicked, this, [this] {
    if (ReadFields()) Report(model.TickleArticles());
  });
  // Runs without ReadFields, so numbers typed but not yet taken over do not reach the model.
  connect(tickleDecoder, &QPushButton::clicked, this, [this] { Report(model.TickleDecoder()); });
  // Closing the sizes list closes this dialog as well, without reading the fields.
  connect(sizes, &QPushButton::clicked, this, [this] {
    RecordSizesDialog(this).exec();
    accept();
  });
  // Snap and dump only accept the dialog; the model keeps the numbers it had.
  connect(snap, &QPushButton::clicked, this, &QDialog::accept);
  connect(dump, &QPushButton::clicked, this, &QDialog::accept);
  connect(ok, &QPushButton::clicked, this, [this] {
    if (ReadFields()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// All four fields are parsed before the model is touched, so one bad field leaves every number in
// it unchanged.
bool CheatsDialog::ReadFields() {
  bool a = false, b = false, c = false, d = false;
  const long f = file->text().toLong(&a);
  // Base 16 matches how the constructor shows the key: 255 appears as "ff" and is read back as
  // 255. The validator's eight digits just fill 32 bits.
  const std::uint32_t k = server->text().toUInt(&b, 16);
  const long g = group->text().toLong(&c);
  const long i = article->text().toLong(&d);
  if (!(a && b && c && d)) {
    Report("Fill in every field with a number (the server key in hexadecimal)");
    return false;
  }
  model.fileNumber = f;
  model.serverKey = k;
  model.groupNumber = g;
  model.articleId = i;
  return true;
}

// The action returns an empty string for success. Otherwise the text is shown and the dialog stays
// open for another try, with its buttons enabled again beforehand.
void CheatsDialog::HandOver(std::string (CheatsModel::*action)() const) {
  if (!ReadFields()) return;
  for (QPushButton* b : working) b->setEnabled(false);
  const std::string problem = (model.*action)();
  for (QPushButton* b : working) b->setEnabled(true);
  if (!problem.empty()) {
    Report(problem);
    return;
  }
  accept();
}

// An empty text means success and shows nothing, so callers can pass a result straight in.
void CheatsDialog::Report(const std::string& problem) {
  if (!problem.empty()) platform::ShowMessage(problem, model.DialogName());
}

RecordSizesDialog::RecordSizesDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("sizes");
  setWindowTitle("Sizes");
  auto* lines = new QListWidget(this);
  lines->setObjectName("lines");
  lines->setAccessibleName("Record sizes");
  for (const std::string& line : RecordSizeLines()) lines->addItem(QString::fromStdString(line));
  // Room for one row more than there are lines: ten lines of 16 pixels ask for 176.
  lines->setMinimumHeight(lines->sizeHintForRow(0) * (lines->count() + 1));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lines);
  layout->addWidget(buttons);
}

}  // namespace ui
