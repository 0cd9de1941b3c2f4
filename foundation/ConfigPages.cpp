/*
 * Carries settings between a CONFIG record and the texts, choices and switches of the sheet's
 * pages. Load fills a page from the record, replacing most out-of-range choices with a usable one;
 * Check stops at the first field it refuses and describes it; Store writes the page back. Numbers
 * stay texts while they are edited, and Store converts them without testing them again, so a
 * page's Check has to pass before its Store. Flag words are shared between pages, which is why
 * Store changes single bits and leaves the rest of each word alone.
 */
#include "foundation/ConfigPages.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "foundation/AddressScanner.h"
#include "foundation/RecordText.h"
#include "foundation/Utils.h"
#include "platform/TlsStream.h"

namespace {

constexpr std::size_t kIdentityLength = 78;  // the sheet's room in the 80-byte identity fields
// One byte less than the 80-byte fields it guards, which leaves room for a terminating zero; the
// quote prefix uses the same limit.
constexpr std::size_t kPathLength = 79;
constexpr long long kMostInt = 2147483647LL;

// Changes only the given bit: with word 0x0C00 and bit 0x0400, off gives 0x0800 and on leaves
// 0x0C00.
void SetBit(std::uint32_t& word, std::uint32_t bit, bool on) { word = on ? word | bit : word & ~bit; }

std::string Number(long long value) { return std::to_string(value); }

std::string TrimmedBlanks(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Parses a field already checked; the number it holds.
long long Value(const std::string& text) {
  // The parser leaves value alone when the text is empty or holds other characters, so the result
  // is then this 0. A refusal is not reported here.
  long long value = 0;
  FieldProblem ignored;
  ParseFieldInteger(text, "", value, ignored);
  return value;
}

}  // namespace

// ---------------------------------------------------------------- E)Mail

void ConfigEmailPage::Load(const CONFIG& c) {
  emailAddress = FieldText(c.EmailAddress);
  fullName = FieldText(c.FullName);
  smtpServer = FieldText(c.SmtpServer);
  // The suggestion is a real page value: if the user leaves it, Store writes "mail" into the
  // record.
  if (smtpServer.empty()) smtpServer = "mail";
  organization = FieldText(c.Organization);
  replyTo = FieldText(c.ReplyTo);
  signatureFile = FieldText(c.SignatureFile);
  smtpTlsMode = c.SmtpTlsMode <= 2 ? c.SmtpTlsMode : 0;
  // The pin counts as set when at least one of its 32 bytes is not zero; otherwise the field is
  // shown empty, and Store turns an empty field back into zeros.
  const bool pinned = std::any_of(std::begin(c.SmtpPinnedSha256), std::end(c.SmtpPinnedSha256),
                                  [](std::uint8_t b) { return b != 0; });
  smtpPinnedSha256 = pinned ? platform::NormalFingerprint(platform::FormatFingerprint(c.SmtpPinnedSha256)) : "";
}

const std::vector<std::string>& ConfigEmailPage::SmtpTlsChoices() {
  static const std::vector<std::string> choices = {"None", "Implicit TLS (port 465)", "STARTTLS"};
  return choices;
}

bool ConfigEmailPage::Check(FieldProblem& problem) const {
  // The table fixes the order of the checks, so with several refused texts the user is told about
  // the first one listed. It holds references, so no text is copied.
  const struct {
    const std::string& text;
    const char* field;
  } texts[] = {{emailAddress, "emailAddress"}, {fullName, "fullName"},   {smtpServer, "smtpServer"},
               {organization, "organization"}, {replyTo, "replyTo"},     {signatureFile, "signatureFile"}};
  for (const auto& t : texts)
    if (!CheckFieldText(t.text, kIdentityLength, t.field, problem)) return false;
  // The address goes into the SMTP envelope as it stands: one bare address.
  const std::string address = TrimmedBlanks(emailAddress);
  if (!address.empty() && !IsBareAddress(address)) {
    problem.field = "emailAddress";
    problem.message = kInvalidEmailMessage;
    return false;
  }
  // Reply-To becomes a header: any one mailbox.
  if (CheckAddress(replyTo) >= 0) {
    problem.field = "replyTo";
    problem.message = kInvalidEmailMessage;
    return false;
  }
  // Only receives the parsed bytes so that the text can be tested; Store parses the pin again into
  // the record.
  std::uint8_t digest[32];
  const std::string pin = TrimmedBlanks(smtpPinnedSha256);
  if (!pin.empty() && !platform::ParseFingerprint(pin, digest)) {
    problem.field = "smtpPinnedSha256";
    problem.message = kInvalidPinMessage;
    return false;
  }
  return true;
}

void ConfigEmailPage::Store(CONFIG& c) const {
  // Trimmed in the same way as in Check, so the address stored is exactly the one that was tested
  // as bare.
  CopyField(c.EmailAddress, TrimmedBlanks(emailAddress));
  CopyField(c.FullName, fullName);
  CopyField(c.SmtpServer, smtpServer);
  CopyField(c.Organization, organization);
  CopyField(c.ReplyTo, replyTo);
  CopyField(c.SignatureFile, signatureFile);
  c.SmtpTlsMode = static_cast<std::uint8_t>(smtpTlsMode >= 0 && smtpTlsMode <= 2 ? smtpTlsMode : 0);
  // Clearing first is what removes an earlier pin when the field has been emptied, since nothing
  // is parsed in that case.
  std::memset(c.SmtpPinnedSha256, 0, sizeof c.SmtpPinnedSha256);
  const std::string pin = TrimmedBlanks(smtpPinnedSha256);
  if (!pin.empty()) platform::ParseFingerprint(pin, c.SmtpPinnedSha256);
}

// ---------------------------------------------------------------- P)osting

void ConfigPostingPage::Load(const CONFIG& c) {
  // Both choices are brought into range here, because Store writes them back unchecked: a mode
  // other than 1 becomes 0, and a text part mode outside 0 to 2 becomes 1.
  binaryMode = c.BinaryPostMode == 1 ? 1 : 0;
  linesPerPost = Number(c.LinesPerPost);
  textPartMode = c.TextPartMode >= 0 && c.TextPartMode <= 2 ? c.TextPartMode : 1;
  includeOriginal = c.PostingFlags & kPostIncludeText;
  quotePrefix = FieldText(c.QuotePrefix);
  includeHeaders = c.PostingFlags & kPostIncludeHeaders;
  promptHeaders = c.PostingFlags & kPostPromptHeaders;
  maxIncludedLines = Number(c.MaxIncludedLines);
}

bool ConfigPostingPage::Check(FieldProblem& problem) const {
  long long v = 0;
  // A split binary needs at least one line per post; counts are never negative.
  return ParseFieldInteger(linesPerPost, 1, kMostInt, "linesPerPost", v, problem) &&
         CheckFieldText(quotePrefix, kPathLength, "quotePrefix", problem) &&
         ParseFieldInteger(maxIncludedLines, 0, kMostInt, "maxIncludedLines", v, problem);
}

// PostingFlags also holds bits this page does not show, such as kPostDefaultYes; setting bit by
// bit keeps them.
void ConfigPostingPage::Store(CONFIG& c) const {
  c.BinaryPostMode = binaryMode;
  c.LinesPerPost = static_cast<std::int32_t>(Value(linesPerPost));
  c.TextPartMode = textPartMode;
  SetBit(c.PostingFlags, kPostIncludeText, includeOriginal);
  CopyField(c.QuotePrefix, quotePrefix);
  SetBit(c.PostingFlags, kPostIncludeHeaders, includeHeaders);
  SetBit(c.PostingFlags, kPostPromptHeaders, promptHeaders);
  c.MaxIncludedLines = static_cast<std::int32_t>(Value(maxIncludedLines));
}

// ---------------------------------------------------------------- F)iles

void ConfigFilesPage::Load(const CONFIG& c) {
  temporaryFiles = FieldText(c.FilesDir);
  binaryDecode = FieldText(c.BinaryDecodeDir);
  savedFiles = FieldText(c.SavedFilesDir);
  panicReports = FieldText(c.PanicsDir);
  nextFileNumber = Number(c.NextFileNumber);
}

bool ConfigFilesPage::Check(FieldProblem& problem) const {
  long long v = 0;
  // A cut directory would name another place: too long is refused, not cut.
  // Work files are F plus seven digits.
  return CheckFieldText(temporaryFiles, kPathLength, "temporaryFiles", problem) &&
         CheckFieldText(binaryDecode, kPathLength, "binaryDecode", problem) &&
         CheckFieldText(savedFiles, kPathLength, "savedFiles", problem) &&
         CheckFieldText(panicReports, kPathLength, "panicReports", problem) &&
         ParseFieldInteger(nextFileNumber, 1, 9999999, "nextFileNumber", v, problem);
}

void ConfigFilesPage::Store(CONFIG& c) const {
  CopyField(c.FilesDir, temporaryFiles);
  CopyField(c.BinaryDecodeDir, binaryDecode);
  CopyField(c.SavedFilesDir, savedFiles);
  CopyField(c.PanicsDir, panicReports);
  c.NextFileNumber = static_cast<std::int32_t>(Value(nextFileNumber));
}

// ---------------------------------------------------------------- C(o)mm

bool ConfigCommPage::CarrierGroupEnabled() const {
  // Port 0 means no line is watched, so the carrier settings have nothing to act on. Check and
  // Store both ask this method, so the delay is stored exactly when it was also checked. It reads
  // the port as typed, not the one in the record.
  if (!lineCanBePolled) return false;
  long long port = 0;
  FieldProblem ignored;
  return ParseFieldInteger(commPort, "", port, ignored) && port != 0;
}

void ConfigCommPage::ChooseProtocol(int protocol, const std::string& storedEmail) {
  // Choosing the protocol already selected does nothing, so a port the user typed is not
  // overwritten by the default one.
  if (protocol < 0 || protocol >= static_cast<int>(protocols.size()) || protocol == proxyProtocol) return;
  proxyProtocol = protocol;
  proxyPort = Number(protocols[static_cast<std::size_t>(protocol)].defaultPort);
  // An empty user name is taken as no login entered yet: both name and password are filled in, and
  // a password already typed is replaced. With a name present, neither is touched.
  if (proxyUser.empty()) {
    proxyUser = "anonymous";
    proxyPassword = storedEmail;
  }
}

// The password comes in as an argument because the record holds only a reference to it. Fields are
// set directly rather than through ChooseProtocol, so the stored port survives instead of being
// replaced by the protocol's default.
void ConfigCommPage::Load(const CONFIG& c, const std::string& password) {
  maxSessions = Number(c.MaxSessions);
  // A line that cannot be polled would count as carrier lost.
  commPort = Number(lineCanBePolled ? c.CommPort : 0);
  alertDcd = c.CommFlags & kCommAlertDcdLoss;
  popupDcd = c.CommFlags & kCommPopupDcdLoss;
  reconnectDcd = c.CommFlags & kCommReconnectOnDcd;
  dcdDelay = Number(c.DcdReconnectDelay);
  connectOnDcd = c.CommFlags & kCommConnectOnDcd;
  exitWhenDone = c.CommFlags & kCommExitWhenDone;
  proxyByDefault = c.ProxyFlags & kProxyByDefault;
  // ProxyMode serves as an index into protocols; a value past the end falls back to entry 0.
  proxyProtocol = c.ProxyMode < protocols.size() ? c.ProxyMode : 0;
  proxyHost = FieldText(c.ProxyHost);
  proxyPort = Number(c.ProxyPort);
  proxyUser = FieldText(c.ProxyUser);
  proxyPassword = password;
}

bool ConfigCommPage::Check(FieldProblem& problem) const {
  long long v = 0;
  // The order matters: the port is checked before CarrierGroupEnabled reads it, so a port that is
  // not a number is reported rather than quietly treated as a disabled group.
  if (!ParseFieldInteger(maxSessions, 3, 64, "maxSessions", v, problem)) return false;
  if (lineCanBePolled && !ParseFieldInteger(commPort, 0, 4, "commPort", v, problem)) return false;
  // A delay the user cannot reach (the group disabled) is kept as it is.
  if (CarrierGroupEnabled() && !ParseFieldInteger(dcdDelay, 5, 300, "dcdDelay", v, problem)) return false;
  // The text limits are one below the 64-byte host and 32-byte user fields.
  return CheckFieldText(proxyHost, 63, "proxyHost", problem) &&
         ParseFieldInteger(proxyPort, 0, 65535, "proxyPort", v, problem) &&
         CheckFieldText(proxyUser, 31, "proxyUser", problem) &&
         CheckFieldText(proxyPassword, 31, "proxyPassword", problem);
}

// The password is not written here: c.ProxyPassword keeps its old reference, and a changed
// password has to be saved separately through the secret store.
void ConfigCommPage::Store(CONFIG& c) const {
  c.MaxSessions = static_cast<std::int32_t>(Value(maxSessions));
  // Without a line that can be polled, a port stored earlier is reset to 0, matching what Load
  // showed.
  c.CommPort = lineCanBePolled ? static_cast<std::int32_t>(Value(commPort)) : 0;
  SetBit(c.CommFlags, kCommAlertDcdLoss, alertDcd);
  SetBit(c.CommFlags, kCommPopupDcdLoss, popupDcd);
  SetBit(c.CommFlags, kCommReconnectOnDcd, reconnectDcd);
  if (CarrierGroupEnabled()) c.DcdReconnectDelay = static_cast<std::uint16_t>(Value(dcdDelay));
  SetBit(c.CommFlags, kCommConnectOnDcd, connectOnDcd);
  SetBit(c.CommFlags, kCommExitWhenDone, exitWhenDone);
  // The arithmetic is done in a wider type than the 16-bit field, hence the cast; bits other than
  // kProxyByDefault stay as they were.
  c.ProxyFlags = static_cast<std::uint16_t>(proxyByDefault ? c.ProxyFlags | kProxyByDefault
                                                           : c.ProxyFlags & ~kProxyByDefault);
  c.ProxyMode = static_cast<std::uint16_t>(proxyProtocol);
  CopyField(c.ProxyHost, proxyHost);
  c.ProxyPort = static_cast<std::uint16_t>(Value(proxyPort));
  CopyField(c.ProxyUser, proxyUser);
}

// ---------------------------------------------------------------- M)isc

void ConfigMiscPage::Load(const CONFIG& c) {
  timeZone = FieldText(c.TimeZone);
  daylightSaving = c.Flags & kCfgDaylightSaving;
  yieldFactor = Number(c.YieldFactor);
  // These two numbers are shown as hexadecimal keys. Check insists that they still read as such,
  // but Store does not write them, so the record keeps its own values.
  instanceId = FormatKey(c.InstanceNumber);
  instance = FormatKey(c.StartTime);
}

bool ConfigMiscPage::Check(FieldProblem& problem) const {
  long long v = 0;
  if (!CheckFieldText(timeZone, 7, "timeZone", problem) ||
      !ParseFieldInteger(yieldFactor, 0, kMostInt, "yieldFactor", v, problem))
    return false;
  std::uint32_t hex = 0;
  // The pairs hold pointers to the texts, so both fields run through the same test without copies.
  for (const auto& [text, field] : {std::pair{&instanceId, "instanceId"}, std::pair{&instance, "instance"}}) {
    if (!ParseHex32(*text, hex)) {
      problem.field = field;
      problem.message = kInvalidHexMessage;
      return false;
    }
  }
  return true;
}

void ConfigMiscPage::Store(CONFIG& c) const {
  CopyField(c.TimeZone, timeZone);
  SetBit(c.Flags, kCfgDaylightSaving, daylightSaving);
  c.YieldFactor = static_cast<std::int32_t>(Value(yieldFactor));
}

// ---------------------------------------------------------------- S)tatus

std::string ConfigStatusPage::DriveName(int number) {
  // The drives are places of this program (see FreeDiskSpace).
  switch (number) {
    case 3: return "C: data directory";
    case 4: return "D: temporary files";
    case 5: return "E: binary decode";
    case 6: return "F: saved files";
    case 7: return "G: panic reports";
  }
  // Numbers count from A = 1, so 8 gives 'A' + 7, shown as "H:".
  return std::string(1, static_cast<char>('A' + number - 1)) + ":";
}

std::vector<ConfigStatusPage::Drive> ConfigStatusPage::AvailableDrives() {
  std::vector<Drive> list{{0, "---"}};
  // Offers C to Z, leaving out numbers for which FreeDiskSpace returns 1. The entry 0 put in first
  // is the choice for an unused row.
  for (int number = 3; number <= 26; ++number)
    if (FreeDiskSpace(number) != 1) list.push_back({number, DriveName(number)});
  return list;
}

// Keeps a drive from being watched by two rows: the row chosen last takes it, and another row
// holding it is reset. If row 0 has drive 3 and the user picks 3 in row 2, row 0 is emptied. A row
// without a drive cannot keep its stop mark, and the early return lets several rows be unused at
// once. For a real drive the row's stop mark is left as it is.
void ConfigStatusPage::ChooseDrive(int row, int drive) {
  if (row < 0 || row >= kRows) return;
  rows[row].drive = drive;
  if (drive <= 0) {
    rows[row].stop = false;
    return;
  }
  for (int other = 0; other < kRows; ++other) {
    if (other != row && rows[other].drive == drive) rows[other] = Row{};
  }
}

// Fits the rows to the drives on offer, which must be in the drives list before this runs. A drive
// that is not listed turns into -1 with no stop mark, which Store later writes as 0.
void ConfigStatusPage::Show() {
  shown = true;
  for (Row& r : rows) {
    bool available = r.drive == 0;
    for (const Drive& d : drives) available = available || d.number == r.drive;
    if (!available) r = Row{-1, false};
  }
  // Passing each row through ChooseDrive also removes duplicates left in the record. The lowest
  // row wins: drives 3, 5, 3 leave row 0 with 3 and reset row 2.
  for (int row = 0; row < kRows; ++row) ChooseDrive(row, rows[row].drive);
}

void ConfigStatusPage::Load(const CONFIG& c) {
  // Splits the packed byte: 0x83 becomes drive 3 with stop set, 0x03 the same drive without it.
  for (int row = 0; row < kRows; ++row) rows[row] = Row{c.DiskWatch[row] & 0x7F, (c.DiskWatch[row] & 0x80) != 0};
  // Rows loaded again after the page has been shown need the same fitting; before that they keep
  // the raw values of the record.
  if (shown) Show();
  popupDiskFull = c.Flags & kCfgPopupDiskFull;
  alertDiskFull = c.Flags & kCfgAlertDiskFull;
  resourceKind = c.ResourceKind >= 0 && c.ResourceKind <= 2 ? c.ResourceKind : 0;
  statusLogLines = Number(c.StatusLogLines);
}

bool ConfigStatusPage::Check(FieldProblem& problem) const {
  long long v = 0;
  return ParseFieldInteger(statusLogLines, 100, 3000, "statusLogLines", v, problem);
}

void ConfigStatusPage::Store(CONFIG& c) const {
  // Unless the page was shown, the stored bytes stay untouched, so a drive that is not available
  // at the moment is not lost merely because the sheet was confirmed.
  if (shown) {
    for (int row = 0; row < kRows; ++row) {
      const Row& r = rows[row];
      // The reverse of Load: drive 3 with stop gives 3 | 0x80 = 0x83. Both 0 and -1 are stored as
      // an unused row.
      c.DiskWatch[row] = r.drive > 0 ? static_cast<std::uint8_t>(r.drive | (r.stop ? 0x80 : 0)) : 0;
    }
  }
  SetBit(c.Flags, kCfgPopupDiskFull, popupDiskFull);
  SetBit(c.Flags, kCfgAlertDiskFull, alertDiskFull);
  c.ResourceKind = resourceKind;
  c.StatusLogLines = static_cast<std::int32_t>(Value(statusLogLines));
}

// ---------------------------------------------------------------- Contro(l)s

namespace {

// Ties one check box, given as a pointer to member, to its bit and to the flag word that holds the
// bit.
struct ControlBit {
  bool ConfigControlsPage::*box;
  bool comm;  // CommFlags rather than Flags
  std::uint32_t bit;
};
// Load and Store both walk this table, so a box cannot be read from one bit and written to
// another. A new box needs a row here, with comm true only if its bit belongs to CommFlags.
constexpr ControlBit kControlBits[] = {
    {&ConfigControlsPage::mainToolbar, false, kCfgMainToolBar},
    {&ConfigControlsPage::mainToolbarTips, false, kCfgMainToolBarTips},
    {&ConfigControlsPage::mainStatusBar, false, kCfgMainStatusBar},
    {&ConfigControlsPage::mainStatusBarTips, false, kCfgMainStatusBarTips},
    {&ConfigControlsPage::mainMenuBar, false, kCfgMainMenuBar},
    {&ConfigControlsPage::childToolbar, false, kCfgChildToolBar},
    {&ConfigControlsPage::childStatusBar, false, kCfgChildStatusBar},
    {&ConfigControlsPage::childMenuBar, false, kCfgChildMenuBar},
    {&ConfigControlsPage::childDialogBar, false, kCfgChildDialogBar},
    {&ConfigControlsPage::childDialogBarTips, false, kCfgChildDialogBarTips},
    {&ConfigControlsPage::scrollingTabs, false, kCfgScrollingTabs},
    {&ConfigControlsPage::dcdStatus, true, kCommShowDcd},
    {&ConfigControlsPage::onlineAsText, false, kCfgOnlineAsText},
    {&ConfigControlsPage::currentTime, true, kCommShowTime},
    {&ConfigControlsPage::hour24, true, kComm24Hour},
};

}  // namespace

void ConfigControlsPage::Load(const CONFIG& c) {
  for (const auto& b : kControlBits) this->*b.box = ((b.comm ? c.CommFlags : c.Flags) & b.bit) != 0;
}

void ConfigControlsPage::Store(CONFIG& c) const {
  // The conditional names the record's field itself, not a copy, so SetBit changes the chosen word
  // in place. Bits without a row, such as kCfgChanged, keep their state.
  for (const auto& b : kControlBits) SetBit(b.comm ? c.CommFlags : c.Flags, b.bit, this->*b.box);
}

// ---------------------------------------------------------------- Fil(t)ers

void ConfigFiltersPage::Load(const CONFIG& c) {
  kill1 = c.CommFlags & kCommKillCrosspost1;
  limit1 = Number(c.CrosspostLimit1);
  kill2 = c.CommFlags & kCommKillCrosspost2;
  limit2 = Number(c.CrosspostLimit2);
  checkMessageId = c.CommFlags & kCommCheckMessageId;
  checkCrosspost = c.CommFlags & kCommCheckCrosspost;
  checkRepost = c.CommFlags & kCommCheckRepost;
  markCrossposts = c.CommFlags & kCommMarkCrossposts;
}

// Both limits are checked even when their kill boxes are off, because Store writes them in either
// case.
bool ConfigFiltersPage::Check(FieldProblem& problem) const {
  long long v = 0;
  return ParseFieldInteger(limit1, 0, 32767, "limit1", v, problem) &&
         ParseFieldInteger(limit2, 0, 32767, "limit2", v, problem);
}

// A limit is kept while its kill box is off, so the number is still there when the user turns the
// box on again.
void ConfigFiltersPage::Store(CONFIG& c) const {
  SetBit(c.CommFlags, kCommKillCrosspost1, kill1);
  c.CrosspostLimit1 = static_cast<std::int32_t>(Value(limit1));
  SetBit(c.CommFlags, kCommKillCrosspost2, kill2);
  c.CrosspostLimit2 = static_cast<std::int32_t>(Value(limit2));
  SetBit(c.CommFlags, kCommCheckMessageId, checkMessageId);
  SetBit(c.CommFlags, kCommCheckCrosspost, checkCrosspost);
  SetBit(c.CommFlags, kCommCheckRepost, checkRepost);
  SetBit(c.CommFlags, kCommMarkCrossposts, markCrossposts);
}
