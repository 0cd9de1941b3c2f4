// The ten pages of the configuration sheet. Access keys avoid the pages'
// letters (A C E F L M O P S T) and those of Restore and Defaults.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/AboutBox.h"
#include "ui/ConfigSheetDialog.h"
#include "ui/Controls.h"
#include "ui/RadioColumnList.h"

namespace ui {
namespace {

// With a null parent the form is free-standing, and the caller must put it into a page with
// addLayout(), which also gives its widgets their parent.
QFormLayout* Form(QWidget* parent) {
  auto* form = new QFormLayout(parent);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  return form;
}

QGroupBox* Group(const QString& title) {
  auto* g = new QGroupBox(title);
  g->setAccessibleName(PlainLabel(title));
  return g;
}

// A number field sized for its digits.
QLineEdit* Narrow(QLineEdit* e, int digits) {
  // The width is that of digits + 2 zeros plus 12 pixels: for 5 digits, seven zeros and 12. It
  // limits only the width; the number of characters is limited by the maxLength given to Text().
  e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QString(digits + 2, '0')) + 12);
  e->setAlignment(Qt::AlignRight);
  return e;
}

// A buddy ties the label to its control, so that an access key in the label moves the focus there.
// Units such as "seconds" pass none.
QLabel* Note(const QString& text, QWidget* buddy = nullptr) {
  auto* l = new QLabel(text);
  if (buddy) l->setBuddy(buddy);
  return l;
}

}  // namespace

// The page works on references into the model, which the handlers made by Text() keep after this
// function returns; that is why m refers to the model's page instead of copying it.
QWidget* ConfigSheetDialog::EmailPage() {
  auto* page = new QWidget;
  auto* form = Form(page);
  ConfigEmailPage& m = model.email;
  const int room = 78;
  Row(form, "EMa&il Address", Text("emailAddress", "EMail Address", m.emailAddress, room));
  Row(form, "F&ull Name", Text("fullName", "Full Name", m.fullName, room));
  Row(form, "SMTP Ser&ver", Text("smtpServer", "SMTP Server", m.smtpServer, room));
  QComboBox* tls = List("smtpTlsMode", "SMTP encryption");
  // The choices are added before the handler is connected: the first item added to an empty list
  // becomes current and emits a change, which would overwrite the model's mode with 0.
  for (const std::string& choice : ConfigEmailPage::SmtpTlsChoices()) tls->addItem(Q(choice));
  // The list position is itself the stored mode, so the order of SmtpTlsChoices() defines the
  // values. An index of -1 means no selection and is not stored.
  connect(tls, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!loading && index >= 0) model.email.smtpTlsMode = index;
  });
  loaders.push_back([this, tls] { tls->setCurrentIndex(model.email.smtpTlsMode); });
  tls->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  Row(form, "SMTP e&ncryption", tls);
  QLineEdit* pin = Text("smtpPinnedSha256", "Trusted certificate (SHA-256)", m.smtpPinnedSha256, 95);
  pin->setPlaceholderText("only for a self-signed certificate");
  Row(form, "Trusted certificate (S&HA-256)", pin);
  Row(form, "Organi&zation", Text("organization", "Organization", m.organization, room));
  Row(form, "Repl&y-To", Text("replyTo", "Reply-To", m.replyTo, room));
  Row(form, "Si&gnature File", Text("signatureFile", "Signature File", m.signatureFile, room));
  return page;
}

// The check box is wired by hand, not through Check(), because its value lies behind
// SetDefaultYes() and DefaultYes() and there is no bool here to refer to.
QWidget* ConfigSheetDialog::ConfirmationsPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* yes = new QCheckBox("Default action is &YES", this);
  Remember("defaultYes", yes);
  yes->setAccessibleName("Default action is YES");
  connect(yes, &QCheckBox::toggled, this, [this](bool on) {
    if (!loading) model.confirmations.SetDefaultYes(on);
  });
  loaders.push_back([this, yes] { yes->setChecked(model.confirmations.DefaultYes()); });
  layout->addWidget(yes);
  confirmationList = new RadioColumnListView(this);
  Remember("confirmationList", confirmationList);
  confirmationList->setAccessibleName("Confirmations");
  RadioColumnList& list = confirmationList->List();
  list.SetColumns(4, {2, 30, 60, 85, 140}, {7, 35, 62, 99, 140});
  list.SetColumnNames({"Ask", "Yes", "No", "Cancel"});
  list.SetStyle(RadioColumnList::kRadio);
  // The row number in the view is used directly as the model's row. That holds because the loader
  // below adds the rows in the order of Rows().
  connect(confirmationList, &RadioColumnListView::ColumnChanged, this,
          [this](int row, int column) { model.confirmations.Select(static_cast<std::size_t>(row), column); });
  // The list is cleared and filled anew on every Load(), since Restore and Defaults may change the
  // selected column of any row. Reload() follows once, after the last row is in.
  loaders.push_back([this] {
    RadioColumnList& l = confirmationList->List();
    l.Clear();
    for (const auto& r : model.confirmations.Rows()) l.AddRow(r.text, r.columns, r.selected);
    confirmationList->Reload();
  });
  layout->addWidget(confirmationList, 1);
  return page;
}

// Radios exclude each other within one parent widget. Those for binaries and for the text part are
// moved into separate group boxes by their layouts, so a choice in one leaves the other alone.
QWidget* ConfigSheetDialog::PostingPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  ConfigPostingPage& m = model.posting;

  QGroupBox* binaries = Group("Binaries");
  auto* b = new QGridLayout(binaries);
  // Both radios write the same int: choosing "Lines per post" stores 1 in binaryMode, and on
  // Load() a stored 1 checks that radio again. The numbers are the model's values and must not be
  // renumbered here alone.
  b->addWidget(Radio("singlePost", "Send in si&ngle post", m.binaryMode, 0), 0, 0);
  b->addWidget(Radio("linesPerPostMode", "Lines per post", m.binaryMode, 1), 1, 0);
  QLineEdit* lines = Narrow(Text("linesPerPost", "Lines per post", m.linesPerPost, 10), 10);
  b->addWidget(lines, 1, 1);
  b->setColumnStretch(2, 1);
  // Choosing either radio above ends in ApplyRules(), so this rule switches the line count field
  // at once, without waiting for a Load().
  rules.push_back([this, lines] { lines->setEnabled(model.posting.LinesPerPostEnabled()); });
  layout->addWidget(binaries);

  QGroupBox* text = Group("Text part");
  auto* t = new QVBoxLayout(text);
  t->addWidget(Radio("textAsZero", "Send te&xt as 0/n", m.textPartMode, 0));
  t->addWidget(Radio("textInFirst", "Incl&ude text in 1/n", m.textPartMode, 1));
  t->addWidget(Radio("noText", "Do not send text", m.textPartMode, 2));
  layout->addWidget(text);

  layout->addWidget(Check("includeOriginal", "Include ori&ginal text in followup", m.includeOriginal));
  auto* form = Form(nullptr);
  // Up to 79 characters may be typed, though the field is only about 14 zeros wide; longer text
  // scrolls. Narrow() aligns to the right for numbers, so the alignment is set back to the left
  // for this text.
  QLineEdit* prefix = Narrow(Text("quotePrefix", "Prefix for quoted text", m.quotePrefix, 79), 12);
  prefix->setAlignment(Qt::AlignLeft);
  Row(form, "Prefix for &quoted text", prefix);
  layout->addLayout(form);
  layout->addWidget(Check("includeHeaders", "Include original &headers", m.includeHeaders));
  layout->addWidget(Check("promptHeaders", "Prompt for inclusion of headers", m.promptHeaders));
  auto* more = Form(nullptr);
  Row(more, "Max &included lines", Narrow(Text("maxIncludedLines", "Max included lines", m.maxIncludedLines, 10), 10));
  layout->addLayout(more);
  layout->addStretch(1);
  return page;
}

// Every field here is a plain Text() binding, so edits land in the model as they are typed and the
// page needs no loader or rule of its own. The next file number is held as text too.
QWidget* ConfigSheetDialog::FilesPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  ConfigFilesPage& m = model.files;
  QGroupBox* dirs = Group("Directories");
  auto* form = Form(dirs);
  Row(form, "Temporar&y Files", Text("temporaryFiles", "Temporary Files", m.temporaryFiles, 79));
  Row(form, "&Binary Decode", Text("binaryDecode", "Binary Decode", m.binaryDecode, 79));
  Row(form, "Sa&ved Files", Text("savedFiles", "Saved Files", m.savedFiles, 79));
  Row(form, "Pa&nic Reports", Text("panicReports", "Panic Reports", m.panicReports, 79));
  layout->addWidget(dirs);
  auto* more = Form(nullptr);
  Row(more, "Ne&xt File Number", Narrow(Text("nextFileNumber", "Next File Number", m.nextFileNumber, 7), 7));
  layout->addLayout(more);
  layout->addStretch(1);
  return page;
}

QWidget* ConfigSheetDialog::CommPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  ConfigCommPage& m = model.comm;

  auto* top = Form(nullptr);
  Row(top, "Ma&x Sessions", Narrow(Text("maxSessions", "Max Sessions", m.maxSessions, 2), 2));
  QLineEdit* port = Narrow(Text("commPort", "Comm Port", m.commPort, 1), 1);
  Row(top, "Comm Port", port);
  layout->addLayout(top);

  // The modem-carrier group: only where the line can be polled.
  QGroupBox* carrier = Group("Modem carrier (DCD)");
  carrier->setObjectName("carrierGroup");
  // The check boxes span all four columns, while the delay row uses columns 0 to 2. The empty
  // column 3 takes the spare width, which keeps the label, the number and "seconds" together.
  auto* c = new QGridLayout(carrier);
  c->addWidget(Check("alertDcd", "Alert tone on DCD loss", m.alertDcd), 0, 0, 1, 4);
  c->addWidget(Check("popupDcd", "Popup box on DCD loss", m.popupDcd), 1, 0, 1, 4);
  c->addWidget(Check("reconnectDcd", "Reconnect after DCD re-established", m.reconnectDcd), 2, 0, 1, 4);
  QLineEdit* delay = Narrow(Text("dcdDelay", "Delay", m.dcdDelay, 3), 3);
  c->addWidget(Note("Delay", delay), 3, 0);
  c->addWidget(delay, 3, 1);
  c->addWidget(Note("seconds"), 3, 2);
  c->setColumnStretch(3, 1);
  c->addWidget(Check("connectOnDcd", "Connect as needed when DCD detected", m.connectOnDcd), 4, 0, 1, 4);
  layout->addWidget(carrier);
  // A read-only port field still takes the focus by mouse click, so its text can be selected, but
  // the Tab key passes over it. The carrier group and its delay field follow one model answer,
  // asked again each time the rules run.
  rules.push_back([this, port, carrier, delay] {
    port->setReadOnly(model.comm.CommPortReadOnly());
    port->setFocusPolicy(model.comm.CommPortReadOnly() ? Qt::ClickFocus : Qt::StrongFocus);
    const bool on = model.comm.CarrierGroupEnabled();
    carrier->setEnabled(on);
    delay->setReadOnly(!on);
  });

  layout->addWidget(Check("exitWhenDone", "Exit &Quorvel when all fetches complete", m.exitWhenDone));

  QGroupBox* proxy = Group("Proxy");
  auto* p = Form(proxy);
  p->addRow(Check("proxyByDefault", "Connect using proxy &by default", m.proxyByDefault));
  QComboBox* protocol = List("proxyProtocol", "Protocol");
  // Filled before the handler is connected, as with the SMTP encryption list, so that the first
  // item does not choose a protocol by itself.
  for (const ProxyProtocol& pp : m.protocols) protocol->addItem(Q(pp.name));
  Row(p, "Protocol", protocol);
  // The choice goes through ChooseProxyProtocol() rather than straight into a field, and Load()
  // then shows whatever else the model changed with it. The loader sets the index that is already
  // current, so no second change follows.
  connect(protocol, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (loading || index < 0) return;
    model.ChooseProxyProtocol(index);
    Load();
  });
  loaders.push_back([this, protocol] { protocol->setCurrentIndex(model.comm.proxyProtocol); });
  Row(p, "&Name", Text("proxyHost", "Name", m.proxyHost, 63));
  Row(p, "Port", Narrow(Text("proxyPort", "Port", m.proxyPort, 5), 5));
  Row(p, "&Id", Text("proxyUser", "Id", m.proxyUser, 31));
  QLineEdit* pass = Text("proxyPassword", "Pass", m.proxyPassword, 31);
  // Only the display is masked; the handler of Text() still receives the typed characters and puts
  // them into the model.
  pass->setEchoMode(QLineEdit::Password);
  Row(p, "Pass", pass);
  layout->addWidget(proxy);
  layout->addStretch(1);
  return page;
}

QWidget* ConfigSheetDialog::MiscPage() {
  auto* page = new QWidget;
  auto* form = Form(page);
  ConfigMiscPage& m = model.misc;
  // An editable drop-down with no entries: the typed text.
  QComboBox* zone = List("timeZone", "Time Zone");
  // This must come first: lineEdit() returns null as long as the combo box is not editable, and
  // the next two lines use it.
  zone->setEditable(true);
  zone->lineEdit()->setMaxLength(7);
  zone->lineEdit()->setAccessibleName("Time Zone");
  zone->setMaximumWidth(zone->fontMetrics().horizontalAdvance(QString(12, 'M')));
  // With no entries there is no index to follow, so the text itself is bound. The handler does not
  // run the rules, unlike the one Text() makes.
  connect(zone, &QComboBox::editTextChanged, this, [this](const QString& t) {
    if (!loading) model.misc.timeZone = S(t);
  });
  loaders.push_back([this, zone] { zone->setEditText(Q(model.misc.timeZone)); });
  Row(form, "Time &Zone", zone);
  form->addRow(Check("daylightSaving", "Automatic Dayli&ght Savings Time", m.daylightSaving));
  Row(form, "&Yield factor", Narrow(Text("yieldFactor", "Yield factor", m.yieldFactor, 10), 10));
  QLineEdit* id = Narrow(Text("instanceId", "Instance Id", m.instanceId, 8), 8);
  QLineEdit* instance = Narrow(Text("instance", "Instance", m.instance, 8), 8);
  // Read-only stops typing, but the loaders still fill both fields, and their text can be selected
  // and copied.
  for (QLineEdit* e : {id, instance}) e->setReadOnly(true);
  Row(form, "&Instance Id", id);
  Row(form, "I&nstance", instance);
  return page;
}

QWidget* ConfigSheetDialog::StatusPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  ConfigStatusPage& m = model.status;

  QGroupBox* disks = Group("Available Disk Space");
  auto* grid = new QGridLayout(disks);
  // Names count from 0 and labels from 1: row 0 gives the fields diskDrive0 and diskStop0 and the
  // label "Drive &1", whose buddy makes Alt+1 reach the list.
  for (int row = 0; row < ConfigStatusPage::kRows; ++row) {
    const std::string n = std::to_string(row);
    const QString label = QString("Drive &%1").arg(row + 1);
    QComboBox* drive = List(("diskDrive" + n).c_str(), label);
    // The drive number travels as item data, because the position in the list need not equal it.
    // With drives numbered 2 and 3, choosing the second entry has index 1 but hands 3 to
    // ChooseDrive().
    for (const auto& d : m.drives) drive->addItem(Q(d.name), d.number);
    QCheckBox* stop = Check(("diskStop" + n).c_str(), "Stop when disk full", m.rows[row].stop);
    grid->addWidget(Note(label, drive), row, 0);
    grid->addWidget(drive, row, 1);
    grid->addWidget(stop, row, 2);
    // The row is captured by value, since the loop variable is gone when the handler runs. The
    // model may change more than this one drive, so the whole sheet is loaded again.
    connect(drive, &QComboBox::currentIndexChanged, this, [this, drive, row](int index) {
      if (loading || index < 0) return;
      model.status.ChooseDrive(row, drive->itemData(index).toInt());
      Load();
    });
    // findData() gives -1 for a drive that is not in the list, which leaves the list without a
    // selection; the handler does not act on it, as loading is set.
    loaders.push_back([this, drive, row] { drive->setCurrentIndex(drive->findData(model.status.rows[row].drive)); });
    // Whether "Stop when disk full" can be used is the model's decision for this row, asked again
    // after a change of drive because Load() ends with the rules.
    rules.push_back([this, stop, row] { stop->setEnabled(model.status.StopEnabled(row)); });
  }
  grid->setColumnStretch(1, 1);
  layout->addWidget(disks);
  layout->addWidget(Check("popupDiskFull", "Popup when dis&k full", m.popupDiskFull));
  layout->addWidget(Check("alertDiskFull", "Alert Tone &when disk full", m.alertDiskFull));

  QGroupBox* resources = Group("Resources");
  auto* r = new QHBoxLayout(resources);
  r->addWidget(Radio("resourceSystem", "S&ystem", m.resourceKind, 0));
  r->addWidget(Radio("resourceGdi", "&GDI", m.resourceKind, 1));
  r->addWidget(Radio("resourceUser", "&User", m.resourceKind, 2));
  r->addStretch(1);
  layout->addWidget(resources);
  auto* form = Form(nullptr);
  Row(form, "L&ines in status log", Narrow(Text("statusLogLines", "Lines in status log", m.statusLogLines, 4), 4));
  layout->addLayout(form);
  layout->addStretch(1);
  return page;
}

QWidget* ConfigSheetDialog::ControlsPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  ConfigControlsPage& m = model.controls;

  QGroupBox* main = Group("Main Window");
  auto* g = new QGridLayout(main);
  g->addWidget(Check("mainToolbar", "tool&bar", m.mainToolbar), 0, 0);
  QCheckBox* toolTips = Check("mainToolbarTips", "tooltips", m.mainToolbarTips);
  g->addWidget(toolTips, 0, 1);
  g->addWidget(Check("mainStatusBar", "stat&us bar", m.mainStatusBar), 1, 0);
  g->addWidget(Check("mainStatusBarTips", "tooltips", m.mainStatusBarTips), 1, 1);
  g->addWidget(Check("mainMenuBar", "me&nu bar", m.mainMenuBar), 2, 0);
  // Several check boxes have the same label "tooltips"; the descriptions tell a screen reader
  // which bar is meant.
  toolTips->setAccessibleDescription("Tool bar tooltips");
  // Field() finds the box only because Check() registered it under this name a few lines above. A
  // changed name must be changed in both places, or this would use a null pointer.
  static_cast<QWidget*>(Field("mainStatusBarTips"))->setAccessibleDescription("Status bar tooltips");
  g->setColumnStretch(2, 1);
  layout->addWidget(main);

  QGroupBox* child = Group("Child Windows");
  auto* h = new QGridLayout(child);
  QCheckBox* childTool = Check("childToolbar", "toolbar", m.childToolbar);
  QCheckBox* childStatus = Check("childStatusBar", "status bar", m.childStatusBar);
  QCheckBox* childMenu = Check("childMenuBar", "menu bar", m.childMenuBar);
  // Shown for information only: the loaders still display the model's values, but the user cannot
  // change them.
  for (QCheckBox* shownOnly : {childTool, childStatus, childMenu}) shownOnly->setEnabled(false);
  h->addWidget(childTool, 0, 0);
  h->addWidget(childStatus, 1, 0);
  h->addWidget(childMenu, 2, 0);
  h->addWidget(Check("childDialogBar", "dialo&g bar", m.childDialogBar), 3, 0);
  h->addWidget(Check("childDialogBarTips", "tooltips", m.childDialogBarTips), 3, 1);
  static_cast<QWidget*>(Field("childDialogBarTips"))->setAccessibleDescription("Dialog bar tooltips");
  h->setColumnStretch(2, 1);
  layout->addWidget(child);

  QCheckBox* scrolling = Check("scrollingTabs", "Scrolling Tabs in Property S&heets", m.scrollingTabs);
  // This second handler runs after the one made in Check(), as Qt calls slots in the order of
  // connection, so ApplyTabStyle() already reads the new value. While loading it is skipped,
  // because Load() applies the style itself at its end.
  connect(scrolling, &QCheckBox::toggled, this, [this] {
    if (!loading) ApplyTabStyle();
  });
  layout->addWidget(scrolling);

  QGroupBox* bar = Group("Status Bar");
  auto* s = new QGridLayout(bar);
  s->addWidget(Check("dcdStatus", "DCD status", m.dcdStatus), 0, 0);
  QCheckBox* online = Check("onlineAsText", "Online status shown in text", m.onlineAsText);
  online->setEnabled(false);
  s->addWidget(online, 1, 0);
  s->addWidget(Check("currentTime", "Current time", m.currentTime), 0, 1);
  s->addWidget(Check("hour24", "&24 Hour mode", m.hour24), 1, 1);
  layout->addWidget(bar);
  layout->addStretch(1);
  return page;
}

QWidget* ConfigSheetDialog::FiltersPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  ConfigFiltersPage& m = model.filters;

  QGroupBox* spam = Group("Spam control");
  auto* grid = new QGridLayout(spam);
  // Each entry describes one row: three field names, the model's bool and text that they are bound
  // to, and two labels. The pointers lead into the model, so the bindings made from them outlive
  // this local table.
  const struct {
    const char* kill;
    const char* remove;
    const char* limit;
    bool* killOn;
    std::string* value;
    const char* killLabel;
    const char* removeLabel;
  } rows[] = {
      {"kill1", "delete1", "limit1", &m.kill1, &m.limit1, "&Kill", "Delete cross-posted to more t&han"},
      {"kill2", "delete2", "limit2", &m.kill2, &m.limit2, "K&ill", "Delete cross-posted to more tha&n"},
  };
  int line = 0;
  for (const auto& r : rows) {
    // Each row's pair is its own group of radios.
    auto* pair = new QWidget;
    auto* h = new QHBoxLayout(pair);
    h->setContentsMargins(0, 0, 0, 0);
    // Two radios share one bool: "Kill" stands for true and "Delete" for false. With kill1 false,
    // the loaders check the delete radio of the first row.
    h->addWidget(Radio(r.kill, r.killLabel, *r.killOn, true));
    h->addWidget(Radio(r.remove, r.removeLabel, *r.killOn, false));
    grid->addWidget(pair, line, 0);
    QLineEdit* limit = Narrow(Text(r.limit, "newsgroups", *r.value, 5), 5);
    grid->addWidget(limit, line, 1);
    grid->addWidget(Note("newsgroups", limit), line, 2);
    ++line;
  }
  grid->setColumnStretch(3, 1);
  layout->addWidget(spam);

  // These boxes are bound like the others, so Load() shows their values, but they are disabled and
  // take no input.
  for (QCheckBox* shownOnly : {Check("checkMessageId", "Check for cross-posting by message-id", m.checkMessageId),
                               Check("checkCrosspost", "Check for cross-posting by Subject/Author/Date/Lines",
                                     m.checkCrosspost),
                               Check("checkRepost", "Check for repost by Subject/Author/Lines", m.checkRepost)}) {
    shownOnly->setEnabled(false);
    layout->addWidget(shownOnly);
  }
  QGroupBox* reposts = Group("Crossposts / Reposts");
  auto* v = new QVBoxLayout(reposts);
  v->addWidget(Radio("markCrossposts", "Mark cross-posts in other groups", m.markCrossposts, true));
  v->addWidget(Radio("deleteCrossposts", "Delete cross-posts in other groups", m.markCrossposts, false));
  // Disabling the group box disables both radios in it, so the stored choice is displayed but
  // cannot be changed.
  reposts->setEnabled(false);
  layout->addWidget(reposts);
  layout->addStretch(1);
  return page;
}

// Nothing here is bound to the model, so the page adds no fields, loaders or rules.
QWidget* ConfigSheetDialog::AboutPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(AboutContents(page));
  layout->addStretch(1);
  return page;
}

}  // namespace ui
