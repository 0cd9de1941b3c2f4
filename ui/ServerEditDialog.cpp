/*
 * Builds the form for one server record over a ServerEditModel: texts and time-outs on the left,
 * flags, proxy and security on the right. Handlers write edits into the model as they happen, and
 * OK then asks the model whether it may close. The proxy block is the part with moving state: its
 * two check boxes and the protocol list change the model and call ShowProxy, which fills and
 * enables the fields again from what the model answers. The Groups button opens a second dialog
 * over the same model.
 */
#include "servers/ServerEdit.h"

#include "ui/ServerEditDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "servers/ProxyModes.h"
#include "ui/Controls.h"
#include "ui/ServerGroupsDialog.h"

namespace ui {

ServerEditDialog::ServerEditDialog(ServerEditModel& m, QWidget* parent) : QDialog(parent), model(m) {
  setWindowTitle(Q(model.Caption()));
  setObjectName("Server");

  // The record, its log-in and its time-outs.
  auto* record = new QFormLayout;
  AddRow(record, "&Name", TextField("Name", model.name, 63, this));
  AddRow(record, "IP", ShownField("IP", Q(model.address), this));
  AddRow(record, "Key", ShownField("Key", Q(model.key), this));
  AddRow(record, "Last Connect", ShownField("Last Connect", Q(model.lastConnect), this));
  AddRow(record, "Last Lookup", ShownField("Last Lookup", Q(model.lastLookup), this));
  AddRow(record, "Last Check", ShownField("Last Check", Q(model.lastCheck), this));
  auto* every = new QHBoxLayout;
  QLineEdit* days = ShownField("Check groups every", QString::number(model.checkGroupsDays), this);
  every->addWidget(days);
  every->addWidget(new QLabel("Days"));
  auto* everyLabel = new QLabel("Check groups every");
  // The field side of this row is a layout holding two widgets, so the label is tied to the days
  // field by hand.
  everyLabel->setBuddy(days);
  record->addRow(everyLabel, every);
  AddRow(record, "&User Id", TextField("User Id", model.userId, 31, this));
  QLineEdit* password = TextField("Password", model.password, 31, this);
  // Masks only what is drawn; the field's text is still the typed password.
  password->setEchoMode(QLineEdit::Password);
  AddRow(record, "&Password", password);

  auto* timeouts = new QGroupBox("Time Outs (seconds)");
  timeouts->setAccessibleName("Time Outs (seconds)");
  auto* t = new QFormLayout(timeouts);
  AddRow(t, "&Connect", NumberField("Connect", model.connectTimeout, this));
  AddRow(t, "S&end", NumberField("Send", model.sendTimeout, this));
  AddRow(t, "&Receive", NumberField("Receive", model.receiveTimeout, this));
  AddRow(t, "I&dle", NumberField("Idle", model.idleTimeout, this));
  auto* more = new QFormLayout;
  AddRow(more, "Time Zone", ShownField("Time Zone", QString::number(model.timeZone), this));
  AddRow(more, "Sess&ions", NumberField("Sessions", model.sessions, this));

  // A host name and the dates fit without scrolling.
  for (int row = 0; row < record->rowCount(); ++row)
    if (auto* item = record->itemAt(row, QFormLayout::FieldRole); item && item->widget())
      item->widget()->setMinimumWidth(fontMetrics().averageCharWidth() * 26);
  auto* left = new QVBoxLayout;
  left->addLayout(record);
  left->addWidget(timeouts);
  left->addLayout(more);
  left->addStretch();

  // The flag boxes; the keep-alive box takes its seconds beside it.
  auto* flags = new QGroupBox;
  auto* f = new QVBoxLayout(flags);
  f->setSpacing(2);
  for (const ServerFlagInfo& info : EditableServerFlags()) {
    // The handler runs long after the loop, so it captures a copy of the bit and not the loop's
    // reference.
    const std::uint32_t bit = info.bit;
    QCheckBox* box = CheckBox(info.text, model.Check(bit), this, [this, bit](bool on) { model.SetCheck(bit, on); });
    // A plain flag is a single box in the column. Only the keep-alive flag goes on to build a row
    // with a number field.
    if (bit != kServerKeepAlive) {
      f->addWidget(box);
      continue;
    }
    auto* row = new QHBoxLayout;
    row->addWidget(box);
    QLineEdit* seconds = NumberField("Seconds", model.keepAliveSeconds, this);
    // Room for six digits in the current font, plus 16 pixels for the frame and margins.
    seconds->setMaximumWidth(fontMetrics().horizontalAdvance("000000") + 16);
    row->addWidget(seconds);
    row->addWidget(new QLabel("Seconds"));
    row->addStretch();
    f->addLayout(row);
  }

  // The proxy block.
  auto* proxy = new QGroupBox("Proxy");
  proxy->setAccessibleName("Proxy");
  auto* p = new QFormLayout(proxy);
  // Both check boxes decide whether the proxy fields can be edited and what they show, so each one
  // stores its flag first and then calls ShowProxy, which reads the model.
  p->addRow(CheckBox("Connect using pro&xy", model.proxyConnect, this, [this](bool on) {
    model.proxyConnect = on;
    ShowProxy();
  }));
  proxyOwn = CheckBox("Own proxy settings", model.proxyOwn, this, [this](bool on) {
    model.proxyOwn = on;
    ShowProxy();
  });
  p->addRow(proxyOwn);
  protocol = new QComboBox(this);
  NameControl(protocol, "Protocol");
  // The position of a name in ProxyModeNames() is the value of proxyMode, so the items must be
  // added in that order.
  for (const std::string& name : ProxyModeNames()) protocol->addItem(Q(name));
  protocol->setCurrentIndex(model.proxyMode);
  // activated comes only from a choice by the user. The setCurrentIndex call in ShowProxy
  // therefore does not run ChooseProtocol again.
  connect(protocol, &QComboBox::activated, this, [this](int mode) {
    model.ChooseProtocol(mode);
    ShowProxy();
  });
  AddRow(p, "Pro&tocol", protocol);
  proxyHost = new QLineEdit(this);
  proxyHost->setMaxLength(63);
  proxyPort = new QLineEdit(this);
  proxyPort->setMaxLength(5);
  proxyUser = new QLineEdit(this);
  proxyUser->setMaxLength(31);
  proxyPassword = new QLineEdit(this);
  proxyPassword->setMaxLength(31);
  proxyPassword->setEchoMode(QLineEdit::Password);
  const struct {
    QLineEdit* field;
    const char* label;
    const char* object;
  } proxyFields[] = {{proxyHost, "Name", "Proxy Name"},
                     {proxyPort, "Port", "Proxy Port"},
                     {proxyUser, "Id", "Proxy Id"},
                     {proxyPassword, "Pass", "Proxy Pass"}};
  // The labels are short and "Name" also occurs in the record's part, so the object names carry
  // "Proxy" to tell the fields apart.
  for (const auto& pf : proxyFields) {
    pf.field->setAccessibleName(pf.label);
    pf.field->setObjectName(pf.object);
    AddRow(p, pf.label, pf.field);
  }
  // textEdited, unlike textChanged, is not sent for setText. ShowProxy may show values other than
  // the record's own, or a blank password, and with textChanged those would overwrite the model.
  connect(proxyHost, &QLineEdit::textEdited, this, [this](const QString& t) { model.proxyHost = S(t); });
  // toInt gives 0 for an empty field or for text that is not a number.
  connect(proxyPort, &QLineEdit::textEdited, this, [this](const QString& t) { model.proxyPort = t.toInt(); });
  connect(proxyUser, &QLineEdit::textEdited, this, [this](const QString& t) { model.proxyUser = S(t); });
  connect(proxyPassword, &QLineEdit::textEdited, this, [this](const QString& t) { model.proxyPassword = S(t); });

  // TLS and compression.
  auto* security = new QGroupBox("Security");
  security->setAccessibleName("Security");
  auto* sec = new QFormLayout(security);
  auto* tls = new QComboBox(this);
  NameControl(tls, "TLS");
  // The index is stored as tlsMode: 0 for none, 1 for implicit TLS, 2 for STARTTLS. A new entry
  // belongs at the end, or stored values change their meaning.
  tls->addItems({"None", "Implicit TLS (port 563)", "STARTTLS"});
  tls->setCurrentIndex(model.tlsMode);
  connect(tls, &QComboBox::activated, this, [this](int mode) { model.tlsMode = mode; });
  AddRow(sec, "T&LS", tls);
  // A SHA-256 fingerprint has 32 bytes. Written as hex pairs with a separator between them it
  // takes 64 + 31 = 95 characters.
  QLineEdit* pin = TextField("Trusted certificate", model.pinnedSha256, 95, this);
  pin->setPlaceholderText("SHA-256 fingerprint");
  AddRow(sec, "Trusted certi&ficate", pin);
  sec->addRow(CheckBox("Co&mpress (COMPRESS DEFLATE)", model.compress, this, [this](bool on) { model.compress = on; }));

  auto* right = new QVBoxLayout;
  right->addWidget(flags);
  right->addWidget(proxy);
  right->addWidget(security);
  right->addStretch();

  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);

  // The inner dialog lives on the stack and exec() blocks, so it is gone before the handler
  // returns.
  QPushButton* groups = Button("&Groups", this, [this] {
    ServerGroupsDialog dialog(model, this);
    dialog.exec();
  });
  // Read once, while the dialog is built; later edits do not change whether the button can be
  // pressed.
  groups->setEnabled(model.GroupsEnabled());
  QDialogButtonBox* buttons = OkCancel(
      this,
      [this] {
        if (model.Ok()) accept();
      },
      [this] { reject(); });
  // With the action role a click runs only the button's own handler and neither accepts nor
  // rejects the dialog.
  buttons->addButton(groups, QDialogButtonBox::ActionRole);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addWidget(buttons);
  // The proxy edits were created empty, and this call gives them their first contents. It has to
  // come after all the proxy controls exist, since ShowProxy uses each of them.
  ShowProxy();
}

// Copies the proxy state from the model to the controls, never the other way. The protocol and the
// "Own proxy settings" box depend on proxyConnect alone, while the four text fields follow
// ProxyFieldsEnabled().
void ServerEditDialog::ShowProxy() {
  // A call that arrives while another is still setting controls returns at once and leaves the
  // work to the outer one.
  if (showing) return;
  showing = true;
  const bool enabled = model.ProxyFieldsEnabled();
  protocol->setCurrentIndex(model.proxyMode);
  protocol->setEnabled(model.proxyConnect);
  proxyOwn->setEnabled(model.proxyConnect);
  proxyHost->setText(Q(model.ShownProxyHost()));
  proxyPort->setText(QString::number(model.ShownProxyPort()));
  proxyUser->setText(Q(model.ShownProxyUser()));
  // While the fields are disabled the password shows as blank, but model.proxyPassword keeps its
  // value and appears again when they are enabled.
  proxyPassword->setText(enabled ? Q(model.proxyPassword) : QString());
  for (QLineEdit* e : {proxyHost, proxyPort, proxyUser, proxyPassword}) e->setEnabled(enabled);
  showing = false;
}

}  // namespace ui
