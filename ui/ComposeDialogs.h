#pragma once
#include <QDialog>

#include <string>
#include <vector>

#include "compose/AttachmentChoice.h"
#include "compose/Composer.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QComboBox;

namespace ui {

// "Address envelope of new post" / "... new EMail": the subject and the
// destination asked before a new article is generated.
class EnvelopeDialog : public QDialog {
public:
  EnvelopeDialog(int mode, Envelope& envelope, QWidget* parent);

private:
  Envelope& envelope;
};

// "Add Attachment": the file, its encoding and MIME, over AttachmentChoice.
class AttachmentDialog : public QDialog {
public:
  explicit AttachmentDialog(QWidget* parent);
  std::string Path() const;
  const AttachmentChoice& Choice() const { return choice; }

private:
  void Show();
  AttachmentChoice choice;
  QLineEdit* file;
  QButtonGroup* encodings;
  QCheckBox* mime;
};

// "Add Headers": ticking one box closes at once with that choice; OK takes
// every box. The Followup-To and Newsgroups choices open their own lists.
class AddHeadersDialog : public QDialog {
public:
  AddHeadersDialog(const Composer& composer, QWidget* parent);
  // The choice, with the Followup-To and Newsgroups values asked for.
  bool Ask(Composer::HeaderChoice& out, const std::vector<std::string>& subscribedGroups);

private:
  void Take();
  const Composer& composer;
  std::vector<QCheckBox*> boxes;
  QCheckBox* extra[3];
  QLineEdit* extraText[3];
  Composer::HeaderChoice choice;
};

}  // namespace ui
