/*
 * Binds the configuration model to a tabbed dialog. The page builders register controls by field
 * name and add loaders, which copy the model into the controls; a change in a control goes back
 * into the model and, for the common bindings, re-runs the rules that enable or disable other
 * controls. Load() runs the loaders with the loading flag set, so that filling a control is not
 * taken for user input. The model decides which page is current and whether a page may be left;
 * the switching flag marks tab changes made by the sheet itself.
 */
#include "ui/ConfigSheetDialog.h"

#include <array>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "foundation/Config.h"
#include "servers/ProxyModes.h"
#include "ui/Controls.h"
#include "ui/FramePlugin.h"
#include "ui/RadioColumnList.h"

namespace ui {

ConfigSheetDialog::ConfigSheetDialog(ConfigSheetModel& model, QWidget* parent) : QDialog(parent), model(model) {
  setWindowTitle(ConfigSheetModel::kTitle);
  setObjectName("configSheet");
  tabs = new QTabWidget(this);
  tabs->setObjectName("pages");
  tabs->setAccessibleName("Pages");
  using Builder = QWidget* (ConfigSheetDialog::*)();
  const std::array<Builder, 10> builders = {
      &ConfigSheetDialog::EmailPage,   &ConfigSheetDialog::ConfirmationsPage, &ConfigSheetDialog::PostingPage,
      &ConfigSheetDialog::FilesPage,   &ConfigSheetDialog::CommPage,          &ConfigSheetDialog::MiscPage,
      &ConfigSheetDialog::StatusPage,  &ConfigSheetDialog::ControlsPage,      &ConfigSheetDialog::FiltersPage,
      &ConfigSheetDialog::AboutPage};
  // The order of builders must be the model's page order, because the same index picks the
  // builder, the caption and, later, the page to select. A kPageCount above 10 would make at()
  // throw.
  for (int page = 0; page < ConfigSheetModel::kPageCount; ++page) {
    QWidget* w = (this->*builders.at(static_cast<std::size_t>(page)))();
    const QString caption = ConfigSheetModel::PageCaption(page);
    w->setAccessibleName(caption);
    tabs->addTab(w, caption);
  }

  // OK and Cancel answer Enter and Esc; their usual access keys would take
  // the letters of the pages.
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  QPushButton* restore = buttons->addButton("&Restore", QDialogButtonBox::ResetRole);
  QPushButton* defaults = buttons->addButton("&Defaults", QDialogButtonBox::ResetRole);
  for (QPushButton* b : {ok, cancel, restore, defaults}) NameControl(b, b->text());
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &ConfigSheetDialog::Ok);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(restore, &QPushButton::clicked, this, &ConfigSheetDialog::Restore);
  connect(defaults, &QPushButton::clicked, this, &ConfigSheetDialog::Defaults);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);

  // Qt's key codes for A to Z equal the character codes, so the cast is enough. A negative page
  // means that the letter belongs to no page.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const int page = ConfigSheetModel::PageOfShortcut(letter);
    if (page < 0) continue;
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(letter)), this);
    connect(shortcut, &QShortcut::activated, this, [this, page] { tabs->setCurrentIndex(page); });
  }
  // Connected only after the tabs are added: the first addTab() already emits currentChanged,
  // which must not reach TabChosen() during the build.
  connect(tabs, &QTabWidget::currentChanged, this, &ConfigSheetDialog::TabChosen);

  Load();
  ShowModelPage();
}

QWidget* ConfigSheetDialog::Field(const std::string& name) const {
  const auto it = fields.find(name);
  return it == fields.end() ? nullptr : it->second;
}

// The name is copied into both the object name and the map key, so a temporary string, as
// StatusPage() passes, may die after the call. A repeated name would replace the earlier entry.
void ConfigSheetDialog::Remember(const char* name, QWidget* control) {
  control->setObjectName(name);
  fields[name] = control;
}

// The handlers keep a reference to target, so it must stay in place as long as the dialog lives. A
// maxLength of 0 or less leaves Qt's own limit.
QLineEdit* ConfigSheetDialog::Text(const char* name, const QString& label, std::string& target, int maxLength) {
  auto* e = new QLineEdit(this);
  Remember(name, e);
  e->setAccessibleName(PlainLabel(label));
  if (maxLength > 0) e->setMaxLength(maxLength);
  connect(e, &QLineEdit::textChanged, this, [this, &target](const QString& t) {
    if (loading) return;
    target = S(t);
    ApplyRules();
  });
  loaders.push_back([e, &target] { e->setText(Q(target)); });
  return e;
}

QCheckBox* ConfigSheetDialog::Check(const char* name, const QString& label, bool& target) {
  auto* c = new QCheckBox(label, this);
  Remember(name, c);
  c->setAccessibleName(PlainLabel(label));
  connect(c, &QCheckBox::toggled, this, [this, &target](bool on) {
    if (loading) return;
    target = on;
    ApplyRules();
  });
  loaders.push_back([c, &target] { c->setChecked(target); });
  return c;
}

// Switching radios emits toggled twice, off for the old one and on for the new one; only the "on"
// writes, so target is set once and the rules run once.
template <typename T>
QRadioButton* ConfigSheetDialog::Radio(const char* name, const QString& label, T& target, T value) {
  auto* r = new QRadioButton(label, this);
  Remember(name, r);
  r->setAccessibleName(PlainLabel(label));
  connect(r, &QRadioButton::toggled, this, [this, &target, value](bool on) {
    if (loading || !on) return;
    target = value;
    ApplyRules();
  });
  loaders.push_back([r, &target, value] { r->setChecked(target == value); });
  return r;
}
// The template's body is in this file while the pages are built in another, so the two types they
// use are instantiated here for the linker.
template QRadioButton* ConfigSheetDialog::Radio<int>(const char*, const QString&, int&, int);
template QRadioButton* ConfigSheetDialog::Radio<bool>(const char*, const QString&, bool&, bool);

QComboBox* ConfigSheetDialog::List(const char* name, const QString& label) {
  auto* c = new QComboBox(this);
  Remember(name, c);
  c->setAccessibleName(PlainLabel(label));
  return c;
}

void ConfigSheetDialog::Row(QFormLayout* form, const QString& label, QWidget* field) {
  auto* l = new QLabel(label);
  l->setBuddy(field);
  form->addRow(l, field);
}

// Rules run after the loaders, once, on the complete set of values; the handlers skip them while
// loading is set.
void ConfigSheetDialog::Load() {
  loading = true;
  for (const auto& load : loaders) load();
  loading = false;
  ApplyRules();
  ApplyTabStyle();
}

void ConfigSheetDialog::ApplyRules() {
  for (const auto& rule : rules) rule();
}

void ConfigSheetDialog::ApplyTabStyle() {
  // Without scrolling tabs every caption stays in view (the sheet is as
  // wide as its tab strip); with them the strip scrolls.
  tabs->setUsesScrollButtons(model.controls.scrollingTabs);
  tabs->tabBar()->setElideMode(Qt::ElideNone);
  tabs->tabBar()->updateGeometry();
  tabs->updateGeometry();
}

// PageShown() comes before Load() so that values it changes are displayed. The focus is set last,
// and a text field is selected whole so that typing replaces it.
void ConfigSheetDialog::ShowModelPage() {
  switching = true;
  tabs->setCurrentIndex(model.CurrentPage());
  switching = false;
  model.PageShown(model.CurrentPage());
  Load();
  if (QWidget* w = Field(model.FocusField())) {
    w->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
  }
}

void ConfigSheetDialog::TabChosen(int index) {
  if (switching) return;
  // On a refusal the tab widget has already moved, so ShowModelPage() moves it back to the model's
  // page and focuses the field the model names.
  if (!model.SelectPage(index)) {
    ShowModelPage();
    return;
  }
  // Read before PageShown(), so that it tells whether the status page had been shown before this
  // visit.
  const bool statusFirstShown = index == ConfigSheetModel::kStatusPage && !model.status.shown;
  model.PageShown(index);
  if (statusFirstShown) Load();
}

void ConfigSheetDialog::Ok() {
  // When the model refuses, the sheet stays open on the page and field the model points to.
  if (model.Ok()) {
    accept();
    return;
  }
  ShowModelPage();
}

void ConfigSheetDialog::Restore() {
  model.Restore();
  Load();
}

void ConfigSheetDialog::Defaults() {
  model.Defaults();
  Load();
}

int RunConfigSheet(CONFIG& copy) {
  ConfigSheetModel::Setup setup{ProxyProtocolList(), ConfigStatusPage::AvailableDrives(), false};
  const CConfig* config = TheConfig();
  const CONFIG live = config ? config->Record() : copy;
  ConfigSheetModel model(copy, config ? config->Record() : live, std::move(setup));
  ConfigSheetDialog sheet(model, QApplication::activeWindow());
  return sheet.exec() == QDialog::Accepted ? platform::IdOk : platform::IdCancel;
}

namespace {

const FramePlugin plugin("configuration sheet", [](QtUiHost&) { CConfig::SetSheet(RunConfigSheet); }, nullptr);

}  // namespace

}  // namespace ui
