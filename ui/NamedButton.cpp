#include "ui/NamedButton.h"

#include <QPushButton>

namespace ui {

QString PlainLabel(QString text) { return text.remove('&'); }

// Builds push buttons whose accessible name is their label stripped of every '&', so "&Remove"
// reads "Remove".
QPushButton* NamedButton(const QString& text, const char* objectName, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(objectName);
  b->setAccessibleName(PlainLabel(text));
  return b;
}

}  // namespace ui
