/*
 * Builds two Qt windows over models owned by the caller: one edits a single kill rule, the other
 * lists the rules of a kill file and opens the first to add or edit one. Check boxes and radio
 * buttons write each change straight into the model, so nothing is copied back on closing. Button
 * presses go to the model, whose result decides whether the rule window closes or the list is
 * filled again. The windows hold only references, so the models must outlive them.
 */
#include "ui/KillDialogWindows.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "articles/KillDialogs.h"
#include "ui/Controls.h"

namespace ui {
namespace {

// A group of radio buttons bound to an int of the model.
QGroupBox* Choices(const QString& title, const std::vector<std::pair<int, QString>>& choices, int& target,
                   QWidget* parent, bool enabled = true) {
  // The connection below keeps a reference to target, so that int must live as long as the box. A
  // target matching none of the choices leaves every button unchecked.
  auto* box = new QGroupBox(title, parent);
  box->setAccessibleName(PlainLabel(title));
  auto* layout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(box);
  for (const auto& [value, label] : choices) {
    auto* r = new QRadioButton(label, box);
    NameControl(r, label);
    r->setChecked(target == value);
    // The button id is the model's value, not the position: a list holding only 0 and 3 yields ids
    // 0 and 3. The initial check comes before the connection, so building the box writes nothing
    // to the model.
    group->addButton(r, value);
    layout->addWidget(r);
  }
  // Toggled, not clicked: a screen reader checks a radio button without a click.
  QObject::connect(group, &QButtonGroup::idToggled, box, [&target](int id, bool on) {
    // Moving from 1 to 3 reports both 1 going off and 3 going on; only the second is stored.
    if (on) target = id;
  });
  box->setEnabled(enabled);
  return box;
}

// Indexed by the action value itself, so the order must follow the model's numbering and values
// must stay within 0 to 4. The criteria labels below work the same way.
const QString kActionLabels[] = {"&Kill", "&Delete", "&Fetch", "&Mark", "S&elect"};
const QString kCriteriaLabels[] = {"E&xact Match", "Article &Parts", "&Begins with string", "C&ontains string",
                                   "All Se&lected"};

}  // namespace

KillRuleWindow::KillRuleWindow(KillRuleDialog& m, QWidget* parent) : QDialog(parent), model(m) {
  setWindowTitle(Q(model.DialogName()));
  setObjectName(Q(model.DialogName()));
  Build();
}

// Fills the window from the model's current values, at first and again on Restart. The window must
// have no layout at this point, as Qt refuses a second one on the same widget.
void KillRuleWindow::Build() {
  auto* layout = new QVBoxLayout(this);
  auto* texts = new QGridLayout();
  texts->addWidget(CheckBox("&Subject:", model.subjectChecked, this, [this](bool on) { model.subjectChecked = on; }), 0, 0);
  QLineEdit* subject = TextField("Subject", model.subject, 255, this);
  subject->setMinimumWidth(360);
  texts->addWidget(subject, 0, 1);
  texts->addWidget(CheckBox("F&rom:", model.fromChecked, this, [this](bool on) { model.fromChecked = on; }), 1, 0);
  texts->addWidget(TextField("From", model.from, 255, this), 1, 1);
  layout->addLayout(texts);
  auto* flags = new QHBoxLayout();
  flags->addWidget(CheckBox("&Case sensitive", model.caseSensitive, this, [this](bool on) { model.caseSensitive = on; }));
  flags->addWidget(CheckBox("E&nabled", model.enabled, this, [this](bool on) { model.enabled = on; }));
  QCheckBox* within = CheckBox("Name of &group to kill within", model.withinGroup, this,
                               [this](bool on) { model.withinGroup = on; });
  // With no group the box is shown but cannot be changed, and the stored withinGroup stays as it
  // was.
  within->setEnabled(model.group != 0);
  flags->addWidget(within);
  flags->addWidget(new QLabel(Q(model.groupName), this));
  flags->addStretch(1);
  layout->addLayout(flags);

  auto* choices = new QHBoxLayout();
  std::vector<std::pair<int, QString>> actions, criteria;
  for (int a : model.Actions()) actions.emplace_back(a, kActionLabels[a]);
  for (int c : model.Criteria()) criteria.emplace_back(c, kCriteriaLabels[c]);
  choices->addWidget(Choices("Action", actions, model.action, this));
  choices->addWidget(Choices("Apply to",
                             {{ApplyAll, "&All posts"}, {ApplyShown, "S&hown"}, {ApplySelected, "Selec&ted"},
                              {ApplyNew, "Ne&w posts"}},
                             model.applyTo, this, model.ApplyToEnabled()));
  choices->addWidget(Choices("Kill Criteria", criteria, model.criteria, this));
  auto* retain = Choices("Retain Kill Rule",
                         {{RetainSingle, "Single a&pplication"}, {Retain3Days, "&3 days"}, {RetainWeek, "1 &week"},
                          {RetainMonth, "1 mont&h"}, {RetainForever, "fore&ver"}},
                         model.retain, this);
  // Added to the group box's layout but not to its button group, so it can be ticked alongside any
  // retention choice.
  retain->layout()->addWidget(CheckBox("of &inactivity", model.inactivity, this, [this](bool on) { model.inactivity = on; }));
  choices->addWidget(retain);
  layout->addLayout(choices);
  if (model.form == KillRuleDialog::EditRule) {
    layout->addWidget(new QLabel(Q(model.ExpiryText()), this));
    layout->addWidget(new QLabel(Q(model.LastFiredText()), this));
  }
  auto* buttons = new QHBoxLayout();
  QPushButton* apply = Button(Q(model.ApplyButtonText()), this, [this] {
    if (model.Press(KillRuleDialog::Apply)) accept();
  });
  apply->setDefault(true);
  buttons->addWidget(apply);
  // Changes are already in the model by now, so a caller must go by the result of exec(), as
  // RuleDialog() does.
  buttons->addWidget(Button("Cancel", this, [this] { reject(); }));
  buttons->addWidget(Button("Re&start", this, [this] {
    // Rebuilding deletes the Restart button itself, which must not happen while its click handler
    // is running; the zero timer defers it to the event loop.
    model.Press(KillRuleDialog::Restart);
    // The controls show the values the dialog opened with, once this click is over.
    QTimer::singleShot(0, this, [this] {
      // Only direct children are listed, because each deletes its own children and a recursive
      // list would then hold dangling pointers. The old layout goes next so that Build() can
      // install a new one.
      qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
      delete this->layout();
      Build();
    });
  }));
  if (model.KillFileButtonsShown()) {
    buttons->addWidget(Button("Add to Kill&File", this, [this] {
      if (model.Press(KillRuleDialog::AddToKillFile)) accept();
    }));
    buttons->addWidget(Button("KillF&ile", this, [this] {
      if (model.Press(KillRuleDialog::OpenKillFile)) accept();
    }));
  }
  buttons->addStretch(1);
  layout->addLayout(buttons);
}

KillListWindow::KillListWindow(KillListDialog& m, QWidget* parent)
    : QDialog(parent), model(m), list(new QListWidget(this)), count(new QLabel(this)) {
  setWindowTitle(Q(model.Title()));
  setObjectName(Q(model.DialogName()));
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(Q(KillListDialog::Heading()), this);
  // Heading and rows share a fixed-width font so that their columns can line up.
  heading->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(heading);
  list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  NameControl(list, "Rules");
  list->setMinimumSize(720, 260);
  layout->addWidget(list, 1);
  connect(list, &QListWidget::currentRowChanged, this, [this](int row) { model.selected = row; });
  connect(list, &QListWidget::itemDoubleClicked, this, [this] { RuleDialog(true); });
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(count);
  buttons->addStretch(1);
  buttons->addWidget(Button("&Delete", this, [this] {
    if (model.Delete()) Fill();
  }));
  buttons->addWidget(Button("&Insert", this, [this] { RuleDialog(false); }));
  buttons->addWidget(Button("&Edit", this, [this] { RuleDialog(true); }));
  buttons->addWidget(Button("Move &Up", this, [this] {
    if (model.MoveUp()) Fill(); else QApplication::beep();
  }));
  buttons->addWidget(Button("Move D&own", this, [this] {
    if (model.MoveDown()) Fill(); else QApplication::beep();
  }));
  QPushButton* ok = Button("OK", this, [this] { accept(); });
  ok->setDefault(true);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  Fill();
}

void KillListWindow::Fill() {
  // Saved first because clear() drops the current row, and the handler connected in the
  // constructor then sets model.selected to -1.
  const int keep = model.selected;
  list->clear();
  for (const std::string& line : model.Lines()) list->addItem(Q(line).replace('\t', "  "));
  count->setText(Q(model.CountText()));
  NameControl(count, Q(model.CountText()));
  // Choosing the row again writes it back to the model through the same handler. With keep at 3
  // and three rows left, no row is chosen.
  if (keep >= 0 && keep < list->count()) list->setCurrentRow(keep);
}

void KillListWindow::RuleDialog(bool edit) {
  // The index into Rules() further down relies on this check for a selected rule.
  if (edit && !model.RequireSelection("edit")) return;
  // Declared before the window that refers to it, so the window is destroyed first. After Cancel
  // it is dropped together with the changes made in it.
  KillRuleDialog rule(edit ? KillRuleDialog::EditRule : KillRuleDialog::AddNew, model.KillFile(), model.Group(),
                      model.GroupName());
  if (edit) rule.FillFromRule(model.KillFile().Rules()[static_cast<std::size_t>(model.selected)]);
  KillRuleWindow window(rule, this);
  if (window.exec() != QDialog::Accepted) return;
  if (edit ? model.Edit(rule.Rule()) : model.Insert(rule.Rule())) Fill();
}

}  // namespace ui
