#pragma once
#include <QDialog>

class KillRuleDialog;
class KillListDialog;
class QListWidget;
class QLabel;

namespace ui {

// The rule dialog ("Kill selected Posts", "Add new Kill/Watch Rule", "Edit
// Kill/Watch Rule") over its model: the buttons press the model, which
// decides whether the dialog closes.
class KillRuleWindow : public QDialog {
  Q_OBJECT
public:
  KillRuleWindow(KillRuleDialog& model, QWidget* parent = nullptr);

private:
  void Build();
  KillRuleDialog& model;
};

// "Kill/Watch File": the rules, with Delete, Insert, Edit, Move Up and Move
// Down, each saved at once.
class KillListWindow : public QDialog {
  Q_OBJECT
public:
  KillListWindow(KillListDialog& model, QWidget* parent = nullptr);

private:
  void Fill();
  void RuleDialog(bool edit);
  KillListDialog& model;
  QListWidget* list;
  QLabel* count;
};

}  // namespace ui
