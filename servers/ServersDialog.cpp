/*
 * Carries out the commands of the server list dialog on the server table. The rows are worked out
 * afresh from the table by Keys(), and a command turns the selection into server keys before it
 * changes anything. Editing and testing work on a copy of the record, which goes back into the
 * table only when the dialog or test ends well. Add and Edit both store the record first, then its
 * security, and then may offer a test, whose outcome can lead on to a reset of the server's state
 * in the groups.
 */
#include "servers/ServersDialog.h"

#include "foundation/Confirmations.h"
#include "foundation/Config.h"
#include "foundation/Utils.h"
#include "servers/GroupTable.h"
#include "servers/TableLinks.h"
#include "servers/ReserveDialog.h"
#include "servers/ServerEdit.h"

namespace {
constexpr int kConfirmDeleteServer = 0x20010;
constexpr int kConfirmResetGroups = 0x2001A;
constexpr int kConfirmTestAdded = 0x20011;
constexpr int kConfirmNoXover = 0x410013;
// Test result that ends a whole batch: Test() stops there, and TestOne() offers no group reset for
// it.
constexpr int kAbortAll = 3;
}  // namespace

// The arguments only preset the dialog; what is applied is the state of the model after OK.
// Returns 1 when confirmed and 0 for an unknown server or a cancelled dialog, so callers can add
// up the results.
int ResetGroupsForServer(std::uint32_t key, int getHeaders, bool resetHighest) {
  const SERVER* s = TheServers() ? TheServers()->FindServer(key) : nullptr;
  if (!s) return 0;
  ResetGroupsModel model(FieldText(s->Name), getHeaders, resetHighest);
  if (platform::Ui().Run(model) != platform::IdOk) return 0;
  if (CGroups* groups = TheGroups()) groups->ResetServerState(key, model.getHeaders, model.resetHighest ? 1 : 0);
  return 1;
}

SERVER NewServerForTable() {
  CServers* table = TheServers();
  // Deleted records count here, so a table holding nothing but deleted servers does not get the
  // first-server defaults.
  const bool first = !table || table->CountServers(true) == 0;
  // The key is provisional, as AddServer() assigns the final one. It is 0 once all keys are given
  // out.
  SERVER s = NewServerRecord(table ? table->Header().NextKey : kFirstKey, first);
  CConfig* config = TheConfig();
  if (config && (config->Record().ProxyFlags & kProxyByDefault)) {
    const CONFIG& c = config->Record();
    s.ProxyFlags |= kProxyConnect;
    CopyField(s.ProxyHost, FieldText(c.ProxyHost));
    s.ProxyPort = c.ProxyPort;
    CopyField(s.ProxyUser, FieldText(c.ProxyUser));
    std::string secret;
    if (config->GetProxyPassword(secret)) CopyField(s.ProxyPassword, secret);
  }
  return s;
}

ServersDialogModel::ServersDialogModel(CServers& servers) : servers(servers) {}

void ServersDialogModel::Open() {
  if (servers.CountServers(true) == 0) Add();
}

std::vector<std::uint32_t> ServersDialogModel::Keys() const {
  std::vector<std::uint32_t> keys;
  const int n = servers.CountServers(true);
  for (int i = 0; i < n; ++i) {
    const SERVER* s = servers.ServerAt(i, true);
    // The braces make a temporary copy, because push_back takes a reference and a field of the
    // packed SERVER may be misaligned.
    if (showDeleted || !(s->Flags & kServerDeleted)) keys.push_back(std::uint32_t{s->Key});
  }
  return keys;
}

// Rows appear or vanish with the switch, so the old selection is dropped.
void ServersDialogModel::ToggleShowDeleted() {
  showDeleted = !showDeleted;
  selected.clear();
}

std::vector<std::string> ServersDialogModel::Lines() const {
  std::vector<std::string> lines;
  for (std::uint32_t key : Keys()) lines.push_back(ServerListLine(*servers.FindServer(key)));
  return lines;
}

// A row out of range gives 0, which SlotOfKey() does not accept as a key.
std::intptr_t ServersDialogModel::ItemData(int row) const {
  auto keys = Keys();
  return row >= 0 && row < static_cast<int>(keys.size()) ? static_cast<std::intptr_t>(keys[static_cast<std::size_t>(row)])
                                                          : 0;
}

int ServersDialogModel::RowOfKey(std::uint32_t key) const {
  auto keys = Keys();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return static_cast<int>(i);
  return -1;
}

// Asks only about a live server that still has the untested flag; TestOne() clears that flag on
// success, which ends the offers.
void ServersDialogModel::OfferTest(std::uint32_t key) {
  const SERVER* s = servers.FindServer(key);
  if (!s || (s->Flags & kServerDeleted) || !(s->Flags & kServerUntested)) return;
  if (CConfirm::Ask(kConfirmTestAdded) == 1) TestOne(key, false);
}

int ServersDialogModel::AddEdited(const SERVER& record, const SERVERSECURITY* security) {
  int slot = servers.AddServer(record);
  if (slot < 0) return slot;
  // The key is read back from the slot because AddServer() may have given the server another one
  // than the record carried.
  const std::uint32_t key = servers.ServerAt(slot, true)->Key;
  if (security) servers.SetSecurity(key, *security);
  OfferTest(key);
  return slot;
}

int ServersDialogModel::StoreEdited(const SERVER& record, const SERVERSECURITY* security) {
  const SERVER* s = servers.FindServer(record.Key);
  if (!s || IsReserveKey(record.Key)) return 1;
  const std::uint32_t key = record.Key;
  // Must be worked out before ReplaceServer(): s points into the table and would afterwards show
  // the new flags. Old flags 0x801 against new 0x800 differ in bit 0, so the groups are redrawn.
  const bool deletedChanged = ((record.Flags ^ s->Flags) & kServerDeleted) != 0;
  if (servers.ReplaceServer(record)) return 1;
  if (security) servers.SetSecurity(key, *security);
  OfferTest(key);
  if (deletedChanged)
    if (CGroups* groups = TheGroups()) groups->Redraw();
  Comm().ServerEdited(key, (record.Flags & kServerUseIhave) != 0);
  return 0;
}

int ServersDialogModel::Add() {
  SERVER record = NewServerForTable();
  SERVERSECURITY security{};
  if (!EditServer(record, &security)) return 0;
  return AddEdited(record, &security) >= 0 ? 1 : 0;
}

int ServersDialogModel::Edit() {
  std::vector<std::uint32_t> keys;
  if (!SelectedIds("servers", "edit", keys)) return 0;
  int edited = 0;
  for (std::uint32_t key : keys) {
    SERVER* s = servers.FindServer(key);
    if (!s) continue;
    // Editing a copy leaves the table as it was when the dialog is cancelled.
    SERVER record = *s;
    SERVERSECURITY security{};
    if (!EditServer(record, &security)) continue;
    if (StoreEdited(record, &security) == 0) ++edited;
  }
  return edited;
}

int ServersDialogModel::Delete() {
  std::vector<std::uint32_t> keys;
  if (!SelectedIds("servers", "delete", keys)) return 0;
  int deleted = 0;
  for (std::uint32_t key : keys) {
    const SERVER* s = servers.FindServer(key);
    if (!s) continue;
    std::string name = FieldText(s->Name);
    CConfirm::SetTexts(name.c_str(), nullptr);
    // Each server is confirmed on its own; declining one moves on to the next, and only actual
    // deletions are counted.
    if (CConfirm::Ask(kConfirmDeleteServer) != 1) continue;
    if (servers.DeleteServer(key) == 0) ++deleted;
  }
  selected.clear();
  return deleted;
}

int ServersDialogModel::TestOne(std::uint32_t key, bool batch) {
  SERVER* s = servers.FindServer(key);
  if (!s) return platform::IdCancel;
  SERVER copy = *s;
  const int result = RunServerTest(copy, batch);
  const std::string name = FieldText(copy.Name);
  // Only this branch writes the tested copy back. After any other result the copy is dropped and
  // the table's record keeps its former flags.
  if (result == platform::IdOk) {
    if (!batch) Comm().MakeAvailable(key);
    copy.LastConnect = copy.LastLookup = static_cast<std::uint32_t>(Now());
    copy.Flags &= ~kServerUntested;
    servers.ReplaceServer(copy);
    CConfirm::SetTexts(name.c_str(), nullptr);
    if (CConfirm::Ask(kConfirmResetGroups) == 1) {
      // Fetching headers is preset to yes only if the test found the server usable and it is not
      // barred from listing posts.
      const bool fetch = (copy.Flags & kServerUsable) && !(copy.Flags & kServerNoHeaders);
      ResetGroupsForServer(key, fetch ? ResetGroupsModel::kYes : ResetGroupsModel::kNo, true);
    }
    if (!(copy.Flags & kServerXover)) CConfirm::Ask(kConfirmNoXover);
  } else if (result != platform::IdCancel && result != kAbortAll) {
    CConfirm::SetTexts(name.c_str(), nullptr);
    if (CConfirm::Ask(kConfirmResetGroups) == 1) ResetGroupsForServer(key, ResetGroupsModel::kNo, false);
  }
  return result;
}

int ServersDialogModel::Test() {
  std::vector<std::uint32_t> keys;
  if (!SelectedIds("servers", "test", keys)) return 0;
  int tested = 0;
  for (std::uint32_t key : keys) {
    // Counted before the test runs, so an abort at the second of three servers returns 2.
    ++tested;
    if (TestOne(key, keys.size() > 1) == kAbortAll) break;
  }
  return tested;
}

int ServersDialogModel::ResetGroups() {
  std::vector<std::uint32_t> keys;
  if (!SelectedIds("servers", "reset groups", keys)) return 0;
  int reset = 0;
  for (std::uint32_t key : keys) reset += ResetGroupsForServer(key, ResetGroupsModel::kDontChange, false);
  return reset;
}

// Returns the dialog's result, not a count like the other commands. The reserve table object lives
// only as long as the dialog runs.
int ServersDialogModel::Reserve() {
  CReserve reserve;
  ReserveDialogModel model(reserve);
  return platform::Ui().Run(model);
}

int ServersDialogModel::GetGroupList() {
  std::vector<std::uint32_t> keys;
  if (!SelectedIds("servers", "group list", keys)) return 0;
  int asked = 0;
  for (std::uint32_t key : keys) {
    const SERVER* s = servers.FindServer(key);
    // Deleted servers can be selected while they are shown, but no list is requested for them and
    // they are not counted.
    if (!s || (s->Flags & kServerDeleted)) continue;
    Comm().QueueGroupList(key);
    ++asked;
  }
  return asked;
}
