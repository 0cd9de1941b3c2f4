#pragma once
#include <QApplication>
#include <QDialog>

#include "platform/UiHost.h"

namespace ui {

// Shows a model's dialog over the active window: IdOk when it was accepted.
template <typename Dialog, typename Model>
int RunModelDialog(platform::DialogModel& model) {
  auto* m = dynamic_cast<Model*>(&model);
  if (!m) return platform::IdCancel;
  Dialog dialog(*m, QApplication::activeWindow());
  return dialog.exec() == QDialog::Accepted ? platform::IdOk : platform::IdCancel;
}

}  // namespace ui
