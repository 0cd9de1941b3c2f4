/*
 * Edits a working CONFIG through page objects and stores their fields only after the checks have
 * passed. The constructor copies the record before LoadPages can change it, and Restore, Defaults
 * and the password comparison all work from that copy. A refused check leaves the edits in the
 * pages and sets the page and field to bring forward. The proxy password is handled apart from the
 * other fields because the record may hold a reference to a secret instead of the text.
 */
#include "foundation/ConfigSheetModel.h"

#include <cctype>
#include <cstring>

#include "foundation/RecordText.h"
#include "platform/SecretStore.h"
#include "platform/UiHost.h"

namespace {

constexpr const char* kProxyPurpose = "proxy password";
constexpr int kConfirmProxyWithoutMode = 0x410019;

struct PageInfo {
  const char* caption;
  char shortcut;
};
// Indexed by page number, so the order must follow the Page enum. The shortcuts must differ
// because PageOfShortcut takes the first match: 'C' belongs to Confirmations, so C(o)mm answers to
// 'O'.
constexpr PageInfo kPages[ConfigSheetModel::kPageCount] = {
    {"E)Mail", 'E'}, {"C)onfirmations", 'C'}, {"P)osting", 'P'}, {"F)iles", 'F'}, {"C(o)mm", 'O'},
    {"M)isc", 'M'},  {"S)tatus", 'S'},        {"Contro(l)s", 'L'}, {"Fil(t)ers", 'T'}, {"A)bout", 'A'},
};

}  // namespace

const char* ConfigSheetModel::PageCaption(int page) {
  return page >= 0 && page < kPageCount ? kPages[page].caption : "";
}

int ConfigSheetModel::PageOfShortcut(char letter) {
  // toupper needs a value in the unsigned char range, and a plain char may be negative. An 'o'
  // becomes 'O' and finds index 4, kCommPage.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (int page = 0; page < kPageCount; ++page)
    if (kPages[page].shortcut == upper) return page;
  return -1;
}

ConfigSheetModel::ConfigSheetModel(CONFIG& working, const CONFIG& live, Setup setup)
    : confirmations(working.ConfirmAnswers, working.PostingFlags), working(working), live(live), opening(working) {
  comm.protocols = std::move(setup.protocols);
  comm.lineCanBePolled = setup.lineCanBePolled;
  status.drives = std::move(setup.drives);
  std::string password;
  passwordKnown = platform::ResolveSecretField(opening.ProxyPassword, sizeof opening.ProxyPassword, password);
  openingPassword = passwordKnown ? password : std::string();
  LoadPages();
  if (opening.EmailAddress[0] == 0) focusField = "emailAddress";
}

void ConfigSheetModel::LoadPages() {
  // A record that still needs configuring starts from the factory values.
  if (working.Flags & kCfgConfigurationNeeded) {
    // Only the working record is reset. If the sheet opened with this flag set, the opening copy
    // still has it, so Restore comes through here again and ends with the factory values too.
    ResetConfigToDefaults(working, opening);
    working.Flags |= kCfgDefaultsApplied;
  }
  email.Load(working);
  confirmations = ConfirmationsPage(working.ConfirmAnswers, working.PostingFlags);
  posting.Load(working);
  files.Load(working);
  std::string password;
  // Unchanged bytes mean the password resolved at opening still applies, so the field need not be
  // resolved again.
  if (std::memcmp(working.ProxyPassword, opening.ProxyPassword, sizeof working.ProxyPassword) == 0)
    password = openingPassword;
  else
    platform::ResolveSecretField(working.ProxyPassword, sizeof working.ProxyPassword, password);
  comm.Load(working, password);
  misc.Load(working);
  status.Load(working);
  controls.Load(working);
  filters.Load(working);
}

bool ConfigSheetModel::CheckPage(int page, FieldProblem& problem) const {
  // Set before the page's own check so that a failure already names its page for Refuse.
  // Confirmations, Controls and About have no check and pass.
  problem.page = page;
  switch (page) {
    case kEmailPage: return email.Check(problem);
    case kPostingPage: return posting.Check(problem);
    case kFilesPage: return files.Check(problem);
    case kCommPage: return comm.Check(problem);
    case kMiscPage: return misc.Check(problem);
    case kStatusPage: return status.Check(problem);
    case kFiltersPage: return filters.Check(problem);
  }
  return true;
}

bool ConfigSheetModel::Refuse(const FieldProblem& problem) {
  current = problem.page;
  focusField = problem.field;
  platform::ShowMessage(problem.message);
  return false;
}

bool ConfigSheetModel::SelectPage(int page) {
  if (page < 0 || page >= kPageCount) return false;
  if (page == current) return true;
  FieldProblem problem;
  if (!CheckPage(current, problem)) return Refuse(problem);
  current = page;
  focusField.clear();
  return true;
}

void ConfigSheetModel::PageShown(int page) {
  if (page == kStatusPage && !status.shown) status.Show();
}

void ConfigSheetModel::Restore() {
  working = opening;
  LoadPages();
}

void ConfigSheetModel::Defaults() {
  ResetConfigToDefaults(working, opening);
  LoadPages();
}

bool ConfigSheetModel::Ok() {
  // No page is stored until all checks are through, so a refusal leaves the working record as it
  // was.
  FieldProblem problem;
  if (!CheckPage(current, problem)) return Refuse(problem);
  for (int page = 0; page < kPageCount; ++page)
    if (page != current && !CheckPage(page, problem)) return Refuse(problem);
  if (comm.proxyByDefault && comm.proxyProtocol == 0) {
    current = kCommPage;
    focusField = "proxyProtocol";
    CConfirm::Ask(kConfirmProxyWithoutMode);
    return false;
  }
  email.Store(working);
  confirmations.Store(working.ConfirmAnswers, working.PostingFlags);
  posting.Store(working);
  files.Store(working);
  comm.Store(working);
  misc.Store(working);
  status.Store(working);
  controls.Store(working);
  filters.Store(working);
  // Must follow comm.Store, which leaves the password out, and precede the comparison below, which
  // needs the final contents of the field.
  StoreProxyPassword();
  // Defaults cleared the field: the old secret is no longer named anywhere.
  if (platform::IsSecretReference(opening.ProxyPassword) &&
      std::memcmp(working.ProxyPassword, opening.ProxyPassword, sizeof working.ProxyPassword) != 0)
    platform::ForgetSecret(FieldText(opening.ProxyPassword));
  return true;
}

void ConfigSheetModel::StoreProxyPassword() {
  // Compares with what the field resolves to now, not at opening, since Defaults may have changed
  // it. An unresolvable field counts as empty: an empty text box keeps the reference, typed text
  // replaces it.
  std::string shown;
  const bool known = platform::ResolveSecretField(working.ProxyPassword, sizeof working.ProxyPassword, shown);
  // An unresolvable reference left as it was stays; so does an unchanged one.
  if (comm.proxyPassword == (known ? shown : std::string())) return;
  if (platform::ProtectSecretField(working.ProxyPassword, sizeof working.ProxyPassword, kProxyPurpose,
                                   comm.proxyPassword))
    return;
  // The store is out of reach: the record keeps the text for this run, and
  // saving writes the field empty rather than in the clear.
  CopyField(working.ProxyPassword, comm.proxyPassword);
}
