/*
 * Asks for one file name, typed or picked in the system's file dialog. Both ways end in the text
 * field, which writes each change straight into the model, so the model must outlive the dialog.
 */
#include "servers/ReserveDialog.h"

#include "ui/FileNameDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Controls.h"

namespace ui {

FileNameDialog::FileNameDialog(FileNameModel& model, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q(model.title));
  setObjectName("Input File Name");
  // The 0 sets no length limit of its own, as paths can be long.
  QLineEdit* name = TextField("File Name", model.fileName, 0, this);
  name->setMinimumWidth(fontMetrics().horizontalAdvance('x') * 48);
  auto* label = new QLabel("&File Name");
  label->setBuddy(name);
  QPushButton* browse = Button("&Browse...", this, [this, name, &model] {
    const QString caption = Q(model.title);
    // The program asks itself before a file is replaced.
    const QString chosen = model.forSaving
                               ? QFileDialog::getSaveFileName(this, caption, name->text(), QString(), nullptr,
                                                              QFileDialog::DontConfirmOverwrite)
                               : QFileDialog::getOpenFileName(this, caption, name->text());
    // A cancelled file dialog returns an empty string, and the typed name then stays. Otherwise
    // setText emits textChanged, which stores the chosen path in the model.
    if (!chosen.isEmpty()) name->setText(chosen);
  });
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(name, 1);
  row->addWidget(browse);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(OkCancel(this, [this] { accept(); }, [this] { reject(); }));
}

}  // namespace ui
