/*
 * Follows a running server test through a ServerTestModel. The model calls the change listener,
 * and Sync then redraws the step lines, enables OK and, in a series, closes the dialog once the
 * test has finished. Cancel and Abort All both cancel the model first and differ in the result.
 * The closing flag, shared by these paths, keeps Sync from accepting a dialog that is already on
 * its way out.
 */
#include "ui/ServerTestDialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// Before any Qt keyword header: the server table has a member named like Qt's "slots".
#include "comm/ServerTest.h"
#include "platform/UiHost.h"
#include "ui/NamedButton.h"

namespace ui {
ServerTestDialog::ServerTestDialog(ServerTestModel& m, QWidget* parent)
    : QDialog(parent),
      model(m),
      steps(new QListWidget(this)),
      ok(NamedButton("OK", "ok", this)),
      cancel(NamedButton("Cancel", "cancel", this)),
      abortAll(NamedButton("&Abort All", "abortAll", this)) {
  setObjectName("serverTest");
  setWindowTitle(QString::fromStdString(model.Title()));
  steps->setObjectName("steps");
  steps->setAccessibleName("Test steps");
  steps->setUniformItemSizes(true);
  steps->setSelectionMode(QAbstractItemView::NoSelection);
  // Lines cannot be selected, but the list still takes the focus, so it can be scrolled from the
  // keyboard.
  steps->setFocusPolicy(Qt::StrongFocus);
  abortAll->setVisible(model.Batch());
  abortAll->setEnabled(model.Batch());

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(abortAll);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(steps, 1);
  layout->addLayout(buttons);

  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &ServerTestDialog::reject);
  connect(abortAll, &QPushButton::clicked, this, [this] {
    // Set before Cancel(), so that a change reported during the call cannot make Sync queue an
    // accept().
    closing = true;
    model.Cancel();
    done(kAbortAll);
  });
  listener = model.AddChangeListener([this] { Sync(); });
  resize(520, 360);
  // Shows what the model already holds, as no change may follow to report it.
  Sync();
}

// The listener captures this and must not outlive the dialog.
ServerTestDialog::~ServerTestDialog() { model.RemoveChangeListener(listener); }

void ServerTestDialog::Sync() {
  const auto& lines = model.Lines();
  // At most a hundred lines: rewriting them is cheaper than tracking the dropped ones.
  if (steps->count() != static_cast<int>(lines.size()) ||
      (!lines.empty() && steps->item(steps->count() - 1)->text().toStdString() != lines.back())) {
    // The count alone would not do: when one line is dropped as another arrives it stays the same,
    // and only the last line differs.
    steps->clear();
    for (const std::string& line : lines) steps->addItem(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    steps->scrollToBottom();
  }
  ok->setEnabled(model.OkEnabled());
  if (model.OkEnabled()) {
    ok->setDefault(true);
    ok->setFocus();
  }
  // A test in a series closes by itself once it is over.
  if (model.Finished() && model.Batch() && !closing) {
    closing = true;
    // Queued and not called directly, because Sync also runs in the constructor, where an accept()
    // would come before exec() and be lost.
    QTimer::singleShot(0, this, &QDialog::accept);
  }
}

// Escape and the window's close button end here as well as Cancel, so each of them stops the test.
void ServerTestDialog::reject() {
  closing = true;
  model.Cancel();
  QDialog::reject();
}

int ServerTestDialog::Run() {
  const int result = exec();
  // Abort All has no counterpart among Qt's own results and is passed on unchanged.
  if (result == kAbortAll) return kAbortAll;
  return result == QDialog::Accepted ? platform::IdOk : platform::IdCancel;
}

}  // namespace ui
