/*
 * Builds named, connected controls for dialogs. Each builder sets the initial value before it
 * connects the signal, so construction never calls the handler or writes to the target. The
 * connections use the parent as their context and end with it. Targets are held by reference and
 * must outlive the field.
 */
#include "ui/Controls.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ui {

// "&&" stands for a real ampersand and a single "&" is dropped, also at the end: "Save && E&xit"
// becomes "Save & Exit".
QString PlainLabel(const QString& label) {
  QString plain;
  for (int i = 0; i < label.size(); ++i) {
    if (label[i] == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') plain += '&', ++i;
      continue;
    }
    plain += label[i];
  }
  return plain;
}

void NameControl(QWidget* control, const QString& label) {
  const QString plain = PlainLabel(label);
  control->setObjectName(plain);
  control->setAccessibleName(plain);
}

QPushButton* Button(const QString& label, QWidget* parent, std::function<void()> clicked) {
  auto* b = new QPushButton(label, parent);
  NameControl(b, label);
  // In a dialog an auto-default button takes over Enter when it has the focus; switching that off
  // leaves Enter to the default button.
  b->setAutoDefault(false);
  QObject::connect(b, &QPushButton::clicked, parent, [clicked = std::move(clicked)] { clicked(); });
  return b;
}

QCheckBox* CheckBox(const QString& label, bool on, QWidget* parent, std::function<void(bool)> toggled) {
  auto* c = new QCheckBox(label, parent);
  NameControl(c, label);
  c->setChecked(on);
  QObject::connect(c, &QCheckBox::toggled, parent, [toggled = std::move(toggled)](bool v) { toggled(v); });
  return c;
}

QLineEdit* TextField(const QString& label, std::string& target, int maxLength, QWidget* parent) {
  auto* e = new QLineEdit(Q(target), parent);
  NameControl(e, label);
  // Zero or less keeps Qt's own limit.
  if (maxLength > 0) e->setMaxLength(maxLength);
  QObject::connect(e, &QLineEdit::textChanged, parent, [&target](const QString& t) { target = S(t); });
  return e;
}

QLineEdit* NumberField(const QString& label, std::int32_t& target, QWidget* parent) {
  auto* e = new QLineEdit(QString::number(target), parent);
  NameControl(e, label);
  e->setValidator(new QIntValidator(e));
  // Eleven characters hold the longest 32-bit value, "-2147483648".
  e->setMaxLength(11);
  // Half-typed text counts too: an empty field or a lone "-" does not parse, and toInt then gives
  // 0.
  QObject::connect(e, &QLineEdit::textChanged, parent, [&target](const QString& t) { target = t.toInt(); });
  return e;
}

QLineEdit* ShownField(const QString& label, const QString& value, QWidget* parent) {
  auto* e = new QLineEdit(value, parent);
  NameControl(e, label);
  e->setReadOnly(true);
  // Tab skips the field, but a click still allows selecting and copying its text.
  e->setFocusPolicy(Qt::ClickFocus);
  return e;
}

void AddRow(QFormLayout* form, const QString& label, QWidget* field) {
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  auto* l = new QLabel(label);
  l->setBuddy(field);
  form->addRow(l, field);
}

QDialogButtonBox* OkCancel(QWidget* dialog, std::function<void()> ok, std::function<void()> cancel) {
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QPushButton* okButton = box->button(QDialogButtonBox::Ok);
  QPushButton* cancelButton = box->button(QDialogButtonBox::Cancel);
  okButton->setText("OK");
  cancelButton->setText("Cancel");
  NameControl(okButton, "OK");
  NameControl(cancelButton, "Cancel");
  okButton->setDefault(true);
  // Neither button closes the dialog by itself; the callbacks must do that.
  QObject::connect(okButton, &QPushButton::clicked, dialog, [ok = std::move(ok)] { ok(); });
  QObject::connect(cancelButton, &QPushButton::clicked, dialog, [cancel = std::move(cancel)] { cancel(); });
  return box;
}

}  // namespace ui
