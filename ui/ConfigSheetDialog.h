#pragma once
#include <QDialog>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/ConfigSheetModel.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace ui {

class RadioColumnListView;

// "Quorvel Configuration": the ten pages of the model in a tab widget,
// with OK, Cancel, Restore and Defaults. Alt and a page's letter bring the
// page forward. Every control carries the model's field name as its object
// name and its label (without "&") as its accessible name.
class ConfigSheetDialog : public QDialog {
  Q_OBJECT
public:
  explicit ConfigSheetDialog(ConfigSheetModel& model, QWidget* parent = nullptr);

  QTabWidget* Tabs() const { return tabs; }
  QWidget* Field(const std::string& name) const;
  RadioColumnListView* ConfirmationList() const { return confirmationList; }

private:
  // Pages.
  QWidget* EmailPage();
  QWidget* ConfirmationsPage();
  QWidget* PostingPage();
  QWidget* FilesPage();
  QWidget* CommPage();
  QWidget* MiscPage();
  QWidget* StatusPage();
  QWidget* ControlsPage();
  QWidget* FiltersPage();
  QWidget* AboutPage();

  // Controls bound to the model: each change goes into the model, and
  // Load() shows the model's values again.
  QLineEdit* Text(const char* name, const QString& label, std::string& target, int maxLength);
  QCheckBox* Check(const char* name, const QString& label, bool& target);
  // One of a group of radios that sets target to value (int or bool).
  template <typename T>
  QRadioButton* Radio(const char* name, const QString& label, T& target, T value);
  QComboBox* List(const char* name, const QString& label);
  void Row(QFormLayout* form, const QString& label, QWidget* field);
  void Remember(const char* name, QWidget* control);

  void Load();
  void ApplyRules();
  void ApplyTabStyle();
  void ShowModelPage();
  void TabChosen(int index);
  void Ok();
  void Restore();
  void Defaults();

  ConfigSheetModel& model;
  QTabWidget* tabs = nullptr;
  RadioColumnListView* confirmationList = nullptr;
  std::map<std::string, QWidget*> fields;
  std::vector<std::function<void()>> loaders;
  std::vector<std::function<void()>> rules;
  bool loading = false;
  bool switching = false;
};

// Runs the sheet on a copy of the record (what CConfig::EditConfig hands
// it): IdOk or IdCancel.
int RunConfigSheet(CONFIG& copy);

}  // namespace ui
