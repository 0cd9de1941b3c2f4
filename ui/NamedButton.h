#pragma once
#include <QString>

class QPushButton;
class QWidget;

namespace ui {

// A label without its access-key marks: what screen readers are told.
QString PlainLabel(QString text);
// A push button found by its object name, named for screen readers by its label.
QPushButton* NamedButton(const QString& text, const char* objectName, QWidget* parent);

}  // namespace ui
