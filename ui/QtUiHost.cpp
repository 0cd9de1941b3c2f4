/*
 * Answers the program's requests for message boxes, confirmations and dialogs with modal Qt
 * windows. Requests use the platform's own codes for buttons, icons and answers; these are
 * translated to Qt's for display, and the button pressed is translated back. Dialog models are
 * matched by name to registered runners, so a view has to be registered before its model is run.
 */
#include "ui/QtUiHost.h"

#include <QApplication>
#include <QMessageBox>

#include "ui/ConfirmDialog.h"

namespace ui {
namespace {

QMessageBox::StandardButtons ButtonsOf(platform::Buttons b) {
  switch (b) {
    case platform::Buttons::Ok: return QMessageBox::Ok;
    case platform::Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case platform::Buttons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case platform::Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case platform::Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case platform::Buttons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
  }
  // Reached only by a value outside the enumeration; the box then still has a button to close it.
  return QMessageBox::Ok;
}

int AnswerOf(int qtButton) {
  switch (qtButton) {
    case QMessageBox::Ok: return platform::IdOk;
    case QMessageBox::Cancel: return platform::IdCancel;
    case QMessageBox::Abort: return platform::IdAbort;
    case QMessageBox::Retry: return platform::IdRetry;
    case QMessageBox::Ignore: return platform::IdIgnore;
    case QMessageBox::Yes: return platform::IdYes;
    case QMessageBox::No: return platform::IdNo;
  }
  // A result without a counterpart counts as a refusal, not as consent.
  return platform::IdCancel;
}

QMessageBox::StandardButton QtButtonOf(int answer) {
  switch (answer) {
    case platform::IdOk: return QMessageBox::Ok;
    case platform::IdCancel: return QMessageBox::Cancel;
    case platform::IdAbort: return QMessageBox::Abort;
    case platform::IdRetry: return QMessageBox::Retry;
    case platform::IdIgnore: return QMessageBox::Ignore;
    case platform::IdYes: return QMessageBox::Yes;
    case platform::IdNo: return QMessageBox::No;
  }
  // Names no button, so Qt keeps its own choice of default.
  return QMessageBox::NoButton;
}

QMessageBox::Icon IconOf(platform::Icon i) {
  switch (i) {
    case platform::Icon::None: return QMessageBox::NoIcon;
    case platform::Icon::Error: return QMessageBox::Critical;
    case platform::Icon::Warning: return QMessageBox::Warning;
    case platform::Icon::Question: return QMessageBox::Question;
    case platform::Icon::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

int QtUiHost::MessageBox(const platform::MessageBoxRequest& r) {
  QMessageBox box(IconOf(r.icon), QString::fromStdString(r.caption.empty() ? platform::AppTitle() : r.caption),
                  QString::fromStdString(r.text), ButtonsOf(r.buttons), QApplication::activeWindow());
  // Zero means the request names no default, and Qt picks one.
  if (r.defaultAnswer) box.setDefaultButton(QtButtonOf(r.defaultAnswer));
  return AnswerOf(box.exec());
}

platform::ConfirmReply QtUiHost::Confirm(const platform::ConfirmRequest& r) {
  // The result of exec() is not used: the dialog holds the full reply, which is read before the
  // local dialog goes out of scope.
  ConfirmDialog dialog(r, QApplication::activeWindow());
  dialog.exec();
  return dialog.Reply();
}

int QtUiHost::Run(platform::DialogModel& model) {
  auto view = views.find(model.DialogName());
  // The runner's return value is passed on unchanged as the dialog's answer.
  if (view != views.end()) return view->second(model);
  // A dialog whose window is not built yet says so instead of failing silently.
  MessageBox({"\"" + model.DialogName() + "\" is not available in this version of Quorvel yet.", platform::AppTitle(),
              platform::Buttons::Ok, platform::Icon::Information});
  // A caller that acts only on IdOk therefore changes nothing when there is no view.
  return platform::IdCancel;
}

}  // namespace ui
