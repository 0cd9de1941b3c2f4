// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include "ui/QueryArticleDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "articles/ArticleEnvironment.h"
#include "articles/Articles.h"
#include "articles/EncodedWords.h"
#include "foundation/Utils.h"
#include "ui/Controls.h"
#include "ui/GroupFont.h"

namespace ui {

// Fills the form once and blocks in exec() until the dialog is closed, so a change to the article
// in the meantime is not shown. An id the store does not know opens nothing.
void ShowQueryArticle(Articles& store, std::uint32_t articleId, QWidget* parent) {
  const ArticleNode* node = store.FindNode(articleId);
  if (!node) return;
  const ARTICLE* a = &node->art;
  QDialog dialog(parent);
  dialog.setWindowTitle("Query Article");
  dialog.setObjectName("Query Article");
  auto* form = new QFormLayout(&dialog);
  // Pads to eight digits: 26 shows as 0000001A. The cast is needed because %lX takes an unsigned
  // long, whose size differs between platforms.
  auto hex = [](std::uint32_t v) { return QString::asprintf("%08lX", static_cast<unsigned long>(v)); };
  // Returns the field so that single ones can be given another font, width or the focus
  // afterwards.
  auto add = [&](const QString& label, const QString& value) {
    QLineEdit* field = ShownField(label, value, &dialog);
    AddRow(form, label, field);
    return field;
  };
  add("Group", QString::number(store.Group()));
  add("Id", QString::number(a->id));
  add("File", QString::number(a->file));
  add("Flags", hex(a->flags));
  add("Servers", hex(a->servers));
  add("Expired", hex(a->expired));
  add("Source", hex(a->source));
  add("Date", hex(a->date) + "  " + QString::fromLatin1(FormatDateTime(a->date)));
  add("Lines", QString::number(a->lines));
  add("Bytes", QString::number(a->bytes));
  add("Hash", QString::number(a->hash));
  add("Root", QString::number(a->root));
  add("Part", QString::number(a->part) + " of " + QString::number(a->parts));
  add("Message-Id:", Q(std::string(MessageIdOf(*node))));
  add("References:", Q(std::string(ReferencesOf(*node))));
  const GROUP props = ArticleGroupProperties(store.Group());
  // Subject and sender can carry encoded words and are decoded for reading; the Message-Id and the
  // references above are shown without decoding.
  QLineEdit* subject = add("Subject:", Q(DecodeHeaderText(SubjectOfArticle(*node))));
  QLineEdit* from = add("From:", Q(DecodeHeaderText(FromOf(*node))));
  // Either a face name or a height counts as a chosen font. With neither, both fields keep the
  // font of the dialog.
  if (props.ListFont.FaceName[0] || props.ListFont.Height) {
    subject->setFont(FontOfRecord(props.ListFont));
    from->setFont(FontOfRecord(props.ListFont));
  }
  for (QLineEdit* f : {subject, from}) f->setMinimumWidth(420);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  NameControl(buttons->button(QDialogButtonBox::Ok), "OK");
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  form->addRow(buttons);
  subject->setFocus();
  dialog.exec();
}

}  // namespace ui
