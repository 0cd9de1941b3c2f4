#pragma once
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QBoxLayout;
class QCheckBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ui {

// Small builders for the dialogs' controls: every control is named (object
// and accessible name) by its label without "&", so tests and screen
// readers find it.
QString PlainLabel(const QString& label);
void NameControl(QWidget* control, const QString& label);

QPushButton* Button(const QString& label, QWidget* parent, std::function<void()> clicked);
QCheckBox* CheckBox(const QString& label, bool on, QWidget* parent, std::function<void(bool)> toggled);
// A text field that writes every change into `target`.
QLineEdit* TextField(const QString& label, std::string& target, int maxLength, QWidget* parent);
// A decimal number field that writes every change into `target`.
QLineEdit* NumberField(const QString& label, std::int32_t& target, QWidget* parent);
// A field that only shows a value.
QLineEdit* ShownField(const QString& label, const QString& value, QWidget* parent);
// Adds "label: field" to a form, the label the field's buddy.
void AddRow(QFormLayout* form, const QString& label, QWidget* field);

// OK and Cancel, named; OK calls `ok`, which accepts or keeps the dialog open.
QDialogButtonBox* OkCancel(QWidget* dialog, std::function<void()> ok, std::function<void()> cancel);

// Text from the core and back.
inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

}  // namespace ui
