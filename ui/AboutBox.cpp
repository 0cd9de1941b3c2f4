/*
 * Builds the About page and the dialog around it. AboutContents stacks a title, facts about the
 * program and two links in a plain widget, with the small helpers Line and Link making the labels.
 * AboutBox puts that widget above an OK button, so the same page can also be shown elsewhere
 * without the button. The labels are filled in once, when the page is built.
 */
#include "ui/AboutBox.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/Utils.h"

namespace ui {
namespace {

// The text doubles as the accessible name, and the object name lets a caller find the label
// whatever it says.
QLabel* Line(const QString& text, const char* name, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setAccessibleName(text);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

// A link drawn by the style's link colour; a click opens it with the desktop's "open" action.
QLabel* Link(const QString& url, const char* name, QWidget* parent) {
  // One arg() call fills both %1 places. Escaping keeps a character such as & in the address from
  // being read as markup.
  auto* l = new QLabel(QString("<a href=\"%1\">%1</a>").arg(url.toHtmlEscaped()), parent);
  l->setObjectName(name);
  l->setAccessibleName(url);
  l->setTextFormat(Qt::RichText);
  l->setTextInteractionFlags(Qt::TextBrowserInteraction);
  l->setOpenExternalLinks(true);
  l->setCursor(Qt::PointingHandCursor);
  return l;
}

}  // namespace

QWidget* AboutContents(QWidget* parent) {
  auto* contents = new QWidget(parent);
  QString version = QCoreApplication::applicationVersion();
  // An application that set no version still gets a number to show.
  if (version.isEmpty()) version = "0.1";
  auto* title = Line("Quorvel", "title", contents);
  QFont big = title->font();
  // Scales the inherited font, so the title follows the user's size: 10 points become 16.
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  title->setFont(big);
  auto* icon = new QLabel(contents);
  // The second theme icon is used when the theme lacks the first.
  icon->setPixmap(QIcon::fromTheme("internet-news-reader", QIcon::fromTheme("mail-message")).pixmap(48, 48));

  auto* layout = new QVBoxLayout(contents);
  // No margins here, because the layout that takes this widget in adds its own.
  layout->setContentsMargins(0, 0, 0, 0);
  auto* head = new QHBoxLayout;
  head->addWidget(icon);
  head->addWidget(title, 1);
  layout->addLayout(head);
  layout->addWidget(Line("A Usenet newsreader for many news servers at once", "summary", contents));
  layout->addWidget(Line("Version " + version, "version", contents));
  // __DATE__ is fixed when this source is compiled, so rebuilding other sources alone leaves it as
  // it was.
  layout->addWidget(Line(QString("Build date ") + __DATE__, "buildDate", contents));
  layout->addWidget(Line(QString("Running on ") + HostSystemName(), "system", contents));
  layout->addSpacing(8);
  layout->addWidget(Line("News is read as these describe it:", "linksIntro", contents));
  layout->addWidget(Link("https://www.rfc-editor.org/rfc/rfc3977", "link1", contents));
  layout->addWidget(Link("https://www.rfc-editor.org/rfc/rfc5536", "link2", contents));
  return contents;
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("about");
  setWindowTitle("About Quorvel");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(AboutContents(this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  // Link labels can take keyboard focus too; starting on OK lets the keyboard close the box at
  // once.
  buttons->button(QDialogButtonBox::Ok)->setFocus();
}

}  // namespace ui
