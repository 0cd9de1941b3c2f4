/*
 * Builds the tabbed property sheet of a group from the pages its model names. Each bound control
 * writes its changes straight into a model field and adds a loader that copies the field back into
 * the control. Load runs all loaders, which is needed whenever the model changes other than
 * through the controls, as after Restore, Defaults or a font choice. The servers page works
 * through model commands instead, whose results can close the sheet. The model is held by
 * reference and must outlive the dialog.
 */
#include "servers/GroupSheet.h"

#include "ui/GroupSheetDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/Controls.h"
#include "ui/GroupFont.h"
#include "ui/LineTable.h"

namespace ui {
namespace {
// Values of the model's focusControl that ShowFocus can turn into a field.
constexpr int kControlGroupName = 1436;
constexpr int kControlFromAddress = 1422;

// Made without a parent; the label gets one when its layout is installed on a widget.
QLabel* Unit(const char* text) { return new QLabel(text); }
}  // namespace

// The pages must exist before Load and ShowFocus run: the page builders add the loaders and set
// the fields that ShowFocus may pick.
GroupSheetDialog::GroupSheetDialog(GroupSheetModel& m, QWidget* parent) : QDialog(parent), model(m) {
  setWindowTitle(Q(model.Caption()));
  setObjectName("Group Properties");
  tabs = new QTabWidget(this);
  tabs->setObjectName("Pages");
  tabs->setAccessibleName("Pages");
  tabs->setUsesScrollButtons(model.ScrollingTabs());
  tabs->setElideMode(Qt::ElideNone);
  // The model chooses which pages appear and in what order. A new page id needs its own case in
  // the switch, because page is used right after it.
  for (GroupPageId id : model.Pages()) {
    QWidget* page = nullptr;
    switch (id) {
      case kPageServers: page = ServersPage(); break;
      case kPageProperties: page = PropertiesPage(); break;
      case kPageFilters: page = FiltersPage(); break;
      case kPagePosting: page = PostingPage(); break;
      case kPageHeaders: page = HeadersPage(); break;
      case kPageExpiry: page = ExpiryPage(); break;
      case kPageDecode: page = DecodePage(); break;
    }
    const GroupSheetPage& info = GroupSheetModel::PageInfo(id);
    page->setObjectName(info.caption);
    page->setAccessibleName(info.caption);
    tabs->addTab(page, info.caption);
    // Kept in step with the tabs: entry n is the page id of tab n, which ShowFocus searches.
    pageOfTab.push_back(id);
    // Alt with the page's letter switches to it.
    const int tab = tabs->count() - 1;
    // Qt's key codes for A to Z equal the codes of the capital letters, so the page's letter can
    // be cast to a key.
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(info.shortcut)), this);
    connect(shortcut, &QShortcut::activated, this, [this, tab] { tabs->setCurrentIndex(tab); });
  }

  QDialogButtonBox* buttons = OkCancel(
      this,
      [this] {
        // The edits are already in the model, so nothing is collected here. If Ok refuses, the
        // sheet stays open and moves to the page and field the model points at.
        if (model.Ok()) accept();
        else ShowFocus();
      },
      [this] { reject(); });
  buttons->addButton(Button("Restore", this,
                            [this] {
                              // Restore changes the model only; Load then brings the controls into
                              // line with it.
                              model.Restore();
                              Load();
                            }),
                     QDialogButtonBox::ResetRole);
  buttons->addButton(Button("Defaults", this,
                            [this] {
                              model.Defaults();
                              Load();
                            }),
                     QDialogButtonBox::ResetRole);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
  Load();
  ShowFocus();
}

// ---- bound controls

QCheckBox* GroupSheetDialog::Check(const QString& label, bool& field, const QString& object) {
  // The object name replaces the one made from the label. It is needed where a label is empty or
  // occurs more than once, as "Override" does.
  QCheckBox* box = CheckBox(label, field, this, [&field](bool on) { field = on; });
  if (!object.isEmpty()) box->setObjectName(object);
  // If the loader changes the box, toggled writes the same value back into the field, which is
  // harmless.
  loaders.push_back([box, &field] { box->setChecked(field); });
  return box;
}

// Here, too, the field is captured by reference and so must be a member of the model, not a local
// variable.
QLineEdit* GroupSheetDialog::Text(const QString& label, std::string& field, int maxLength, const QString& object) {
  QLineEdit* edit = TextField(label, field, maxLength, this);
  if (!object.isEmpty()) edit->setObjectName(object);
  loaders.push_back([edit, &field] { edit->setText(Q(field)); });
  return edit;
}

QLineEdit* GroupSheetDialog::Number(const QString& label, std::int32_t& field, const QString& object) {
  QLineEdit* edit = NumberField(label, field, this);
  // Wide enough for ten digits, with 16 pixels for the frame and margins.
  edit->setMaximumWidth(fontMetrics().horizontalAdvance("0000000000") + 16);
  if (!object.isEmpty()) edit->setObjectName(object);
  loaders.push_back([edit, &field] { edit->setText(QString::number(field)); });
  return edit;
}

// The field holds the index of the chosen label, so the order of the labels is part of the stored
// value's meaning. With "Overwrite older file" third in its list, choosing it stores 2. Reordering
// or inserting labels would change what existing values mean.
QWidget* GroupSheetDialog::Choice(const QString& title, const std::vector<const char*>& labels, int& field) {
  auto* box = new QGroupBox(title, this);
  box->setAccessibleName(title);
  auto* column = new QVBoxLayout(box);
  column->setSpacing(1);
  auto* group = new QButtonGroup(box);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto* radio = new QRadioButton(labels[i], box);
    NameControl(radio, labels[i]);
    group->addButton(radio, static_cast<int>(i));
    column->addWidget(radio);
  }
  connect(group, &QButtonGroup::idToggled, this, [&field](int id, bool on) {
    // A change of choice signals twice, once for the button going off and once for the one going
    // on; only the second carries the new value.
    if (on) field = id;
  });
  loaders.push_back([group, &field] {
    // A value outside the list has no button, and the choice then stays as it was.
    if (QAbstractButton* b = group->button(field)) b->setChecked(true);
  });
  return box;
}

// Adds a pair of radio buttons in columns 0 and 1 of the row; the caller fills the columns after
// them. The suffix makes the object names unique, as in "Kill spew 1" and "Kill spew 2", since the
// same texts occur in several rows.
void GroupSheetDialog::KillOrDelete(QGridLayout* grid, int row, const QString& deleteLabel, bool& kill,
                                    const QString& suffix) {
  // Each pair needs a group of its own. Radio buttons with the same parent otherwise exclude each
  // other, and a choice in one row would clear the other rows.
  auto* group = new QButtonGroup(this);
  auto* killRadio = new QRadioButton("Kill", this);
  killRadio->setAccessibleName("Kill");
  killRadio->setObjectName("Kill " + suffix);
  auto* deleteRadio = new QRadioButton(deleteLabel, this);
  deleteRadio->setAccessibleName(deleteLabel);
  deleteRadio->setObjectName(deleteLabel + " " + suffix);
  group->addButton(killRadio, 1);
  group->addButton(deleteRadio, 0);
  connect(group, &QButtonGroup::idToggled, this, [&kill](int id, bool on) {
    if (on) kill = id == 1;
  });
  // Neither button is checked until the first Load.
  loaders.push_back([killRadio, deleteRadio, &kill] { (kill ? killRadio : deleteRadio)->setChecked(true); });
  grid->addWidget(killRadio, row, 0);
  grid->addWidget(deleteRadio, row, 1);
}

// Loaders run in the order in which the controls were made. The font rows rely on this: the
// override box is loaded before the row's enabled state is worked out.
void GroupSheetDialog::Load() {
  for (auto& load : loaders) load();
}

// ---- pages

QWidget* GroupSheetDialog::ServersPage() {
  auto* page = new QWidget;
  GroupServersPage& servers = model.ServersPage();
  auto* lines = new LineTableModel({"", "Carries", "Highest Read", "Total Posts", "Get Hdrs", "Every", "Last Checked",
                                    "Server Name"},
                                   [&servers] { return servers.Rows(); },
                                   [&servers](int row) { return servers.Line(row); }, page);
  // The servers page object serves twice: it supplies the lines and holds the selection. The list
  // keeps using it, so it must be the model's own object and not a copy.
  serverList = new LineList("Servers", lines, &servers, page);
  serverList->SetTabStops(GroupServersPage::TabStops(), DialogUnitX(*this));
  serverList->setMinimumHeight(static_cast<int>(DialogUnitX(*this) * 60));
  // The first server starts out selected, so the buttons have a line to act on at once.
  if (servers.Rows() > 0) servers.SelectOnly(0);
  serverList->ShowSelection();
  // A double-click or Enter on a line edits the chosen servers.
  serverList->SetKeyCommands([this] { RunServersCommand(&GroupSheetModel::ServersEdit); }, nullptr);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button("&Get Headers", page, [this] { RunServersCommand(&GroupSheetModel::ServersGetHeaders); }));
  buttons->addWidget(Button("&Catch Up", page, [this] { RunServersCommand(&GroupSheetModel::ServersCatchUp); }));
  buttons->addWidget(Button("E&dit", page, [this] { RunServersCommand(&GroupSheetModel::ServersEdit); }));
  QPushButton* search = Button("Search", page, [] {});
  search->setEnabled(false);
  buttons->addWidget(search);
  buttons->addStretch();

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(buttons);
  layout->addWidget(serverList, 1);
  return page;
}

// The model's command decides what happens to the sheet: IdOk closes it as accepted, IdCancel as
// rejected. Any other result keeps it open and redraws the list, since the command may have
// changed the lines. The focus then moves to the model's choice, unless the model reports itself
// accepted.
void GroupSheetDialog::RunServersCommand(int (GroupSheetModel::*command)()) {
  const int result = (model.*command)();
  if (result == platform::IdOk) accept();
  else if (result == platform::IdCancel) reject();
  else {
    serverList->Refresh();
    if (model.Accepted()) return;
    ShowFocus();
  }
}

// The group's own controls appear only when the model says so. Without them nameField is not set
// here, and the page has just the list font row.
QWidget* GroupSheetDialog::PropertiesPage() {
  auto* page = new QWidget;
  auto& p = model.properties;
  const bool group = model.GroupControlsShown();
  auto* form = new QFormLayout;
  if (group) {
    // The number has no loader: it is read once, when the page is built.
    QLineEdit* number = ShownField("Group Number", QString::number(p.number), page);
    AddRow(form, "Group Number", number);
    nameField = Text("Group Name", p.name, 127);
    nameField->setReadOnly(model.NameReadOnly());
    AddRow(form, "Group &Name", nameField);
    form->addRow(Check("&Subscribed", p.subscribed));
    // Display only: the box is disabled and its handler does nothing. It still needs a loader of
    // its own, because Restore and Defaults may change the value.
    QCheckBox* manual = CheckBox("Manually entered", p.manual, page, [](bool) {});
    manual->setEnabled(false);
    loaders.push_back([manual, &p] { manual->setChecked(p.manual); });
    form->addRow(manual);
    form->addRow(Check("Get &headers", p.getHeaders));
  }

  // A font row: its face, "Select" and "Override".
  auto fontRow = [this, page, form, group](const char* label, bool body, bool& override) {
    auto* face = new QLineEdit(page);
    NameControl(face, label);
    face->setReadOnly(true);
    QPushButton* select = Button("Select", page, [this, body] { SelectFont(body); });
    select->setObjectName(QString("Select ") + label);
    auto* row = new QHBoxLayout;
    row->addWidget(face, 1);
    row->addWidget(select);
    QCheckBox* overrideBox = nullptr;
    if (group) {
      // Both font rows have a box with this text; the row's label keeps their object names apart.
      overrideBox = Check("Override", override, QString("Override ") + label);
      row->addWidget(overrideBox);
    }
    // Serves as loader and as handler of the override box. It asks the model which state and face
    // apply instead of working them out from the box.
    auto enable = [this, face, select, body] {
      const bool on = body ? model.BodyFontEnabled() : model.ListFontEnabled();
      face->setEnabled(on);
      select->setEnabled(on);
      face->setText(Q(body ? model.BodyFontFace() : model.ListFontFace()));
    };
    loaders.push_back(enable);
    // Must be connected after Check has made its own connection. Qt calls handlers in the order of
    // connection, so the model's override flag is already new when enable reads it.
    if (overrideBox) connect(overrideBox, &QCheckBox::toggled, this, enable);
    auto* l = new QLabel(label, page);
    l->setBuddy(face);
    form->addRow(l, row);
  };
  fontRow("Article List Font", false, p.listOverride);
  if (group) fontRow("Article Body Font", true, p.bodyOverride);

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addStretch();
  return page;
}

// The chosen font goes to the model as a record, and Load then shows its face, because the face
// fields are not bound to the model. Cancelling the font dialog changes nothing.
void GroupSheetDialog::SelectFont(bool body) {
  GroupSheetModel::Properties& p = model.properties;
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, FontOfRecord(body ? p.bodyFont : p.listFont), this,
                                            body ? "Article Body Font" : "Article List Font");
  if (!ok) return;
  if (body) model.SelectBodyFont(RecordOfFont(chosen));
  else model.SelectListFont(RecordOfFont(chosen));
  Load();
}

// The override boxes exist only when the model shows overrides. Grid row 0 is kept for them in
// both boxes, so the other rows have the same numbers either way.
QWidget* GroupSheetDialog::FiltersPage() {
  auto* page = new QWidget;
  auto& f = model.filters;
  const bool overrides = model.OverridesShown();

  auto* size = new QGroupBox("Post size", page);
  size->setAccessibleName("Post size");
  auto* s = new QGridLayout(size);
  if (overrides) s->addWidget(Check("Override defaults", f.sizeOverride, "Override post size"), 0, 0, 1, 4);
  KillOrDelete(s, 1, "Delete posts with more than", f.killMax, "more");
  // The first argument repeats the radio button's text as the accessible name, so a screen reader
  // says what the number limits. The last one is the unique object name.
  s->addWidget(Number("Delete posts with more than", f.maxLines, "Max lines"), 1, 2);
  s->addWidget(Unit("lines"), 1, 3);
  KillOrDelete(s, 2, "Delete posts with less than", f.killMin, "less");
  s->addWidget(Number("Delete posts with less than", f.minLines, "Min lines"), 2, 2);
  s->addWidget(Unit("lines"), 2, 3);
  s->setColumnStretch(4, 1);

  auto* spew = new QGroupBox("Spew control", page);
  spew->setAccessibleName("Spew control");
  auto* g = new QGridLayout(spew);
  if (overrides) g->addWidget(Check("Override defaults", f.spewOverride, "Override spew control"), 0, 0, 1, 6);
  // Row 0 of the model becomes grid row 1, with object names ending in "1". Read across, a row
  // says: delete posts with more than so many parts less than so many lines.
  for (int row = 0; row < 3; ++row) {
    const QString n = QString::number(row + 1);
    KillOrDelete(g, row + 1, "Delete posts with more than", f.spew[row].kill, "spew " + n);
    g->addWidget(Number("Delete posts with more than", f.spew[row].parts, "Spew parts " + n), row + 1, 2);
    g->addWidget(Unit("parts less than"), row + 1, 3);
    g->addWidget(Number("parts less than", f.spew[row].lines, "Spew lines " + n), row + 1, 4);
    g->addWidget(Unit("lines"), row + 1, 5);
  }
  g->setColumnStretch(6, 1);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(size);
  layout->addWidget(spew);
  layout->addStretch();
  return page;
}

// One line per posting field, in the order of the model's rows. Labels and texts are found by the
// same index, so PostingLabel and the posting array must agree in order.
QWidget* GroupSheetDialog::PostingPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  const bool overrides = model.OverridesShown();
  if (overrides) grid->addWidget(new QLabel("Override"), 0, 0);
  for (int row = 0; row < 6; ++row) {
    const QString label = GroupSheetModel::PostingLabel(row);
    if (overrides) grid->addWidget(Check("", model.posting[row].override, "Override " + label), row + 1, 0);
    QLineEdit* text = Text(label, model.posting[row].text, 78);
    auto* l = new QLabel(label);
    l->setBuddy(text);
    grid->addWidget(l, row + 1, 1);
    grid->addWidget(text, row + 1, 2);
    // Remembered so that ShowFocus can send the user to the From line.
    if (row == GroupSheetModel::kPostFrom) fromField = text;
  }
  // A box without text is named by its row.
  for (int row = 0; overrides && row < 6; ++row)
    if (auto* box = page->findChild<QCheckBox*>("Override " + QString(GroupSheetModel::PostingLabel(row))))
      box->setAccessibleName("Override " + QString(GroupSheetModel::PostingLabel(row)));
  grid->setColumnStretch(2, 1);
  // Rows 0 to 6 hold the heading and the six fields; the empty row 7 takes up the spare height and
  // keeps them at the top.
  grid->setRowStretch(7, 1);
  return page;
}

QWidget* GroupSheetDialog::HeadersPage() {
  auto* page = new QWidget;
  auto* box = new QGroupBox("Generate Headers", page);
  box->setAccessibleName("Generate Headers");
  auto* grid = new QGridLayout(box);
  const bool overrides = model.OverridesShown();
  if (overrides) grid->addWidget(new QLabel("Override"), 0, 2);
  for (int row = 0; row < GroupSheetModel::kHeaderRows; ++row) {
    auto& h = model.headers[row];
    QString label = GroupSheetModel::HeaderLabel(row);
    // A row without a label is a header line that the user writes, and it gets a text field
    // besides its box.
    const bool custom = label.isEmpty();
    // Numbers the last three rows 1 to 3: with 10 rows, row 7 gives 7 - 10 + 4 = 1 and row 9 gives
    // 3. The formula expects the unlabelled rows to be those last three.
    if (custom) label = QString("Header line %1").arg(row - GroupSheetModel::kHeaderRows + 4);
    QCheckBox* on = Check(custom ? QString() : label, h.on, label);
    on->setAccessibleName(label);
    // A labelled box spans columns 0 and 1; an unlabelled one leaves column 1 free for its text
    // field.
    grid->addWidget(on, row + 1, 0, 1, custom ? 1 : 2);
    if (custom) {
      QLineEdit* text = Text(label, h.text, 62, label + " text");
      grid->addWidget(text, row + 1, 1);
    }
    if (overrides) {
      QCheckBox* o = Check("", h.override, "Override " + label);
      o->setAccessibleName("Override " + label);
      grid->addWidget(o, row + 1, 2);
    }
  }
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(box);
  layout->addStretch();
  return page;
}

QWidget* GroupSheetDialog::ExpiryPage() {
  auto* page = new QWidget;
  auto& e = model.expiry;
  auto* grid = new QGridLayout(page);
  if (model.OverridesShown()) grid->addWidget(Check("Override defaults", e.override), 0, 0, 1, 3);
  // The table is local, but its references are bound to the model's own fields. The handlers made
  // by Number therefore stay valid after this function returns.
  const struct {
    const char* label;
    std::int32_t& field;
  } rows[] = {{"Expire deleted articles after", e.deletedDays},
              {"Expire unread articles after", e.unreadDays},
              {"Expire read articles after", e.readDays}};
  int row = 1;
  for (const auto& r : rows) {
    QLineEdit* n = Number(r.label, r.field);
    auto* l = new QLabel(r.label);
    l->setBuddy(n);
    grid->addWidget(l, row, 0);
    grid->addWidget(n, row, 1);
    grid->addWidget(Unit("days"), row, 2);
    ++row;
  }
  grid->setColumnStretch(3, 1);
  // After the loop row is 4, the first empty row, which takes the spare height.
  grid->setRowStretch(row, 1);
  return page;
}

QWidget* GroupSheetDialog::DecodePage() {
  auto* page = new QWidget;
  auto& d = model.decode;
  auto* layout = new QVBoxLayout(page);
  if (model.OverridesShown()) layout->addWidget(Check("Override defaults", d.override, "Override decode"));
  layout->addWidget(Check("Automatically decode attachments after fetch", d.autoDecode));
  auto* root = new QFormLayout;
  // The root directory cannot be edited here; it is shown as it stood when the page was built.
  AddRow(root, "Root directory", ShownField("Root directory", Q(model.RootDirectory()), page));
  layout->addLayout(root);
  auto* grid = new QGridLayout;
  // The choices below store list positions, so their labels must keep their order.
  grid->addWidget(Choice("Decoding to directory",
                         {"Decode to root/filename", "Decode to root/news.group.name/filename",
                          "Decode to root/news/group/name/filename", "Decode to root/ngn/filename"},
                         d.dirMode),
                  0, 0);
  grid->addWidget(Choice("Long filenames",
                         {"Truncate to DOS 8.3", "Truncate, preserve sequence", "Truncate to last 8.3 chars",
                          "Allow long filenames"},
                         d.longNames),
                  0, 1);
  grid->addWidget(Choice("On name collision",
                         {"Increment filename to unique", "Increment extension to unique", "Overwrite older file",
                          "Skip decode; treat as error"},
                         d.collision),
                  1, 0);
  grid->addWidget(Choice("After successful decode",
                         {"Leave post as received", "Remove attachment from post", "Delete post"}, d.afterDecode),
                  1, 1);
  grid->addWidget(Choice("On decoding error",
                         {"Save and leave in post", "Save and remove from post", "Do not save; leave in post",
                          "Delete post"},
                         d.onError),
                  2, 0);
  layout->addLayout(grid);
  layout->addStretch();
  return page;
}

// Goes to the page and the field the model has chosen. A page that is not among the tabs leaves
// the current tab as it is.
void GroupSheetDialog::ShowFocus() {
  for (std::size_t i = 0; i < pageOfTab.size(); ++i)
    if (pageOfTab[i] == model.activePage) tabs->setCurrentIndex(static_cast<int>(i));
  // The tab is switched first, so that the field is on the visible page when it gets the focus.
  // Any other control id gives no field, and only the page changes. The null check also covers a
  // name or From field that was never built.
  QLineEdit* focus = model.focusControl == kControlGroupName     ? nameField
                     : model.focusControl == kControlFromAddress ? fromField
                                                                 : nullptr;
  if (focus) focus->setFocus();
}

}  // namespace ui
