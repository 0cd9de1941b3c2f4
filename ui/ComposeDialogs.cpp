/*
 * Builds the modal dialogs that collect a message's envelope, its attachment and its additional
 * headers. They change no article themselves: answers land in an Envelope, an AttachmentChoice or
 * a HeaderChoice, which the caller reads after exec() reports acceptance and passes to the
 * composer. In the attachment dialog each click updates the choice first, and the controls are
 * then redrawn from it. The header dialog is run through Ask, which may open further lists before
 * it hands the result out.
 */
#include "ui/ComposeDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "compose/NewArticle.h"
#include "ui/Controls.h"

namespace ui {

// The OK handler copies nothing, so what is typed has to reach the envelope through the reference
// given to each field. The caller's Envelope must therefore outlive the dialog.
EnvelopeDialog::EnvelopeDialog(int mode, Envelope& e, QWidget* parent) : QDialog(parent), envelope(e) {
  setWindowTitle(mode == kModeNewEmail ? "Address envelope of new EMail" : "Address envelope of new post");
  setObjectName(windowTitle());
  auto* form = new QFormLayout;
  auto field = [&](const char* label, std::string& target) {
    QLineEdit* edit = TextField(label, target, 0, this);
    edit->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
    AddRow(form, label, edit);
  };
  if (mode == kModeNewEmail) {
    field("&To:", envelope.to);
    field("&Subject:", envelope.subject);
  } else {
    field("&Subject:", envelope.subject);
    // Newsgroups are asked for in this one mode; any other posting mode shows the subject alone.
    if (mode == kModePostToChosenGroups) field("&Newsgroups:", envelope.newsgroups);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this, [this] { accept(); }, [this] { reject(); }));
}

AttachmentDialog::AttachmentDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Add Attachment");
  setObjectName(windowTitle());
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  file = new QLineEdit(this);
  NameControl(file, "File Name");
  file->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
  auto* label = new QLabel("&File Name", this);
  label->setBuddy(file);
  row->addWidget(label);
  row->addWidget(file, 1);
  row->addWidget(Button("&Browse...", this, [this] {
    // A cancelled file dialog returns an empty string, and the path already typed then stays.
    const QString chosen = QFileDialog::getOpenFileName(this, "Add Attachment", file->text());
    if (!chosen.isEmpty()) file->setText(chosen);
  }));
  layout->addLayout(row);
  encodings = new QButtonGroup(this);
  auto* grid = new QGridLayout;
  // The enum value of each row becomes its button's id in the group, so a clicked id can be cast
  // straight back to AttachEncoding, and Show can look the button up by encoding.
  const struct {
    const char* label;
    AttachEncoding encoding;
  } kEncodings[] = {{"&Plain Text", AttachEncoding::Text}, {"&UU Encoding", AttachEncoding::Uu},
                    {"&XX Encoding", AttachEncoding::Xx},  {"Base &64", AttachEncoding::Base64},
                    {"&yEnc (multi-part)", AttachEncoding::Yenc}};
  int n = 0;
  for (const auto& e : kEncodings) {
    auto* radio = new QRadioButton(e.label, this);
    NameControl(radio, e.label);
    encodings->addButton(radio, static_cast<int>(e.encoding));
    // Three buttons to a row: the fifth encoding has n = 4 and lands in row 1, column 1.
    grid->addWidget(radio, n / 3, n % 3);
    ++n;
  }
  auto* binhex = new QRadioButton("&BinHex", this);
  NameControl(binhex, "&BinHex");
  binhex->setEnabled(false);
  grid->addWidget(binhex, n / 3, n % 3);
  layout->addLayout(grid);
  mime = new QCheckBox("&Mime Encoding", this);
  NameControl(mime, "&Mime Encoding");
  layout->addWidget(mime);
  // idClicked and clicked come from the user's clicks, not from setChecked, so Show can set the
  // controls without running these handlers again. Both handlers redraw encoding and MIME
  // together, so the controls match whatever the choice holds after the change.
  connect(encodings, &QButtonGroup::idClicked, this, [this](int id) {
    choice.ChooseEncoding(static_cast<AttachEncoding>(id));
    Show();
  });
  connect(mime, &QCheckBox::clicked, this, [this](bool on) {
    choice.SetMime(on);
    Show();
  });
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* attach = buttons->addButton("&Attach", QDialogButtonBox::AcceptRole);
  NameControl(attach, "&Attach");
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  NameControl(cancel, "Cancel");
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // A blank path keeps the dialog open. The test trims just as Path does, so an accepted dialog
    // never yields an empty path.
    if (!file->text().trimmed().isEmpty()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  Show();
}

std::string AttachmentDialog::Path() const { return S(file->text().trimmed()); }

void AttachmentDialog::Show() {
  // button() returns null for an id without a button; an encoding that has no radio button then
  // leaves the selection as it is.
  if (QAbstractButton* b = encodings->button(static_cast<int>(choice.Encoding()))) b->setChecked(true);
  mime->setChecked(choice.Mime());
}

namespace {

// Which member of the choice a box of the dialog sets.
struct HeaderBox {
  const char* label;
  bool Composer::HeaderChoice::*member;
};
// The order matters: AddHeadersDialog creates its boxes in this order, and Take pairs boxes[i]
// with kBoxes[i]. The grid follows it too, two to a row.
const HeaderBox kBoxes[] = {
    {"Distribution:", &Composer::HeaderChoice::distribution},
    {"Supersedes:", &Composer::HeaderChoice::supersedes},
    {"Expires:", &Composer::HeaderChoice::expires},
    {"Approved:", &Composer::HeaderChoice::approved},
    {"Reply-To:", &Composer::HeaderChoice::replyTo},
    {"Followup-to:", &Composer::HeaderChoice::followupTo},
    {"Followup-to: poster", &Composer::HeaderChoice::followupPoster},
    {"Summary:", &Composer::HeaderChoice::summary},
    {"Keywords:", &Composer::HeaderChoice::keywords},
    {"X-No-Archive: YES", &Composer::HeaderChoice::noArchive},
    {"Newsgroups:", &Composer::HeaderChoice::newsgroups},
    {"To:", &Composer::HeaderChoice::to},
    {"Cc:", &Composer::HeaderChoice::cc},
    {"Bcc:", &Composer::HeaderChoice::bcc},
};

}  // namespace

// The composer is kept by reference and asked again in Ask, so it must outlive the dialog.
AddHeadersDialog::AddHeadersDialog(const Composer& c, QWidget* parent) : QDialog(parent), composer(c) {
  setWindowTitle("Add Headers");
  setObjectName(windowTitle());
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  int n = 0;
  for (const auto& b : kBoxes) {
    QCheckBox* box = CheckBox(b.label, false, this, [this, member = b.member](bool on) {
      if (!on) return;
      // Starting from an empty choice makes the ticked header the only one asked for; the extra
      // header lines are dropped on this route.
      choice = Composer::HeaderChoice{};
      choice.*member = true;
      accept();
    });
    if (b.member == &Composer::HeaderChoice::supersedes) box->setEnabled(composer.SupersedesAllowed());
    boxes.push_back(box);
    grid->addWidget(box, n / 2, n % 2);
    ++n;
  }
  layout->addLayout(grid);
  const std::vector<std::string> lines = composer.ExtraHeaderLines();
  // ExtraHeaderLines must return at least three entries, as they are indexed without a check.
  for (int k = 0; k < 3; ++k) {
    auto* row = new QHBoxLayout;
    const QString label = QString("Extra header &%1").arg(k + 1);
    // The empty callback keeps these boxes from closing the dialog; their state is read in Take
    // when OK is pressed.
    extra[k] = CheckBox(label, false, this, [](bool) {});
    extraText[k] = new QLineEdit(Q(lines[static_cast<std::size_t>(k)]), this);
    extraText[k]->setMaxLength(62);
    NameControl(extraText[k], QString("Extra header %1 text").arg(k + 1));
    row->addWidget(extra[k]);
    row->addWidget(extraText[k], 1);
    layout->addLayout(row);
  }
  // Take has to come before accept, because Ask reads the choice as soon as exec() returns.
  layout->addWidget(OkCancel(this, [this] { Take(); accept(); }, [this] { reject(); }));
}

void AddHeadersDialog::Take() {
  choice = Composer::HeaderChoice{};
  for (std::size_t i = 0; i < boxes.size(); ++i) choice.*(kBoxes[i].member) = boxes[i]->isChecked();
  for (int k = 0; k < 3; ++k) {
    choice.extra[k] = extra[k]->isChecked();
    choice.extraText[k] = S(extraText[k]->text());
  }
}

// Returns false, with out untouched, only when the main dialog is cancelled. Cancelling one of the
// later lists drops that header alone, and the rest of the choice still goes out.
bool AddHeadersDialog::Ask(Composer::HeaderChoice& out, const std::vector<std::string>& subscribed) {
  if (exec() != QDialog::Accepted) return false;
  if (choice.followupTo) {
    // Parented to the dialog's own parent, because this dialog is already hidden by now.
    QDialog d(parentWidget());
    d.setWindowTitle("Set Followup-To: Newsgroup");
    auto* combo = new QComboBox(&d);
    combo->setEditable(true);
    NameControl(combo, "Followup-To");
    for (const auto& g : composer.FollowupChoices()) combo->addItem(Q(g));
    auto* l = new QVBoxLayout(&d);
    l->addWidget(combo);
    l->addWidget(OkCancel(&d, [&d] { d.accept(); }, [&d] { d.reject(); }));
    if (d.exec() != QDialog::Accepted) choice.followupTo = false;
    else choice.followupToValue = S(combo->currentText().left(119));
  }
  if (choice.newsgroups) {
    QDialog d(parentWidget());
    d.setWindowTitle("Set Newsgroups: header");
    auto* list = new QListWidget(&d);
    NameControl(list, "Newsgroups");
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    std::vector<std::string> current;
    for (const auto& g : composer.FollowupChoices())
      if (g != "poster") current.push_back(g);
    // The article's present groups come first and are preselected, so OK without a change keeps
    // them. Subscribed groups follow unselected, without those already listed.
    for (const auto& g : current) list->addItem(Q(g)), list->item(list->count() - 1)->setSelected(true);
    for (const auto& g : subscribed)
      if (std::find(current.begin(), current.end(), g) == current.end()) list->addItem(Q(g));
    auto* l = new QVBoxLayout(&d);
    l->addWidget(list);
    l->addWidget(OkCancel(&d, [&d] { d.accept(); }, [&d] { d.reject(); }));
    if (d.exec() != QDialog::Accepted) {
      choice.newsgroups = false;
    } else {
      for (QListWidgetItem* item : list->selectedItems()) choice.newsgroupsValue.push_back(S(item->text()));
    }
  }
  out = choice;
  return true;
}

}  // namespace ui
