#pragma once
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class GroupSheetModel;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QTabWidget;
class QVBoxLayout;

namespace ui {

class LineList;

// The group property sheet over its model: its pages in the mode's order,
// "Restore" and "Defaults", the font choosers and the servers page.
class GroupSheetDialog : public QDialog {
public:
  explicit GroupSheetDialog(GroupSheetModel& model, QWidget* parent = nullptr);

private:
  QWidget* ServersPage();
  QWidget* PropertiesPage();
  QWidget* FiltersPage();
  QWidget* PostingPage();
  QWidget* HeadersPage();
  QWidget* ExpiryPage();
  QWidget* DecodePage();

  // Controls bound to a field of the model: each change is written there,
  // and Load() shows the model's values again.
  QCheckBox* Check(const QString& label, bool& field, const QString& object = QString());
  QLineEdit* Text(const QString& label, std::string& field, int maxLength, const QString& object = QString());
  QLineEdit* Number(const QString& label, std::int32_t& field, const QString& object = QString());
  QWidget* Choice(const QString& title, const std::vector<const char*>& labels, int& field);
  // "Kill" or `deleteLabel` as two radio buttons over the bool.
  void KillOrDelete(QGridLayout* grid, int row, const QString& deleteLabel, bool& kill, const QString& suffix);
  void SelectFont(bool body);
  void Load();
  void RunServersCommand(int (GroupSheetModel::*command)());
  void ShowFocus();

  GroupSheetModel& model;
  QTabWidget* tabs;
  std::vector<std::function<void()>> loaders;
  std::vector<int> pageOfTab;  // GroupPageId per tab
  LineList* serverList = nullptr;
  QLineEdit* nameField = nullptr;
  QLineEdit* fromField = nullptr;
};

}  // namespace ui
