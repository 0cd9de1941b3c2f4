/*
 * Drives the reserve server list. The model loads the list when it is built, and saves and frees
 * it when it is destroyed. Commands turn the selected rows into keys and look up the record for
 * each key. Tests and edits work on a copy that replaces the record only once the test or the
 * sheet has ended with success. Commands that change records save the list at once instead of
 * waiting for the destructor.
 */
#include "servers/ReserveDialog.h"

#include <cstdio>

#include "foundation/Confirmations.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/Utils.h"
#include "servers/TableLinks.h"
#include "servers/ServerEdit.h"

namespace {
constexpr int kConfirmServersAdded = 0x10017;
constexpr int kConfirmDeleteReserve = 0x20016;
constexpr int kConfirmTestReserve = 0x20018;
constexpr int kAbortAll = 3;
}  // namespace

std::string ReserveFlags(std::uint32_t flags) {
  // A deleted or untested record shows only that mark, so these two checks come before the verdict
  // letter and the others.
  if (flags & kServerDeleted) return "-D-";
  if (flags & kServerUntested) return "?";
  // "n" means that neither verdict bit is set. A usable server that permits posting and has the
  // xover bit gives "Ypo".
  std::string column = (flags & kServerUsable) ? "Y" : (flags & kServerNotUsable) ? "N" : "n";
  static const struct {
    std::uint32_t bit;
    char letter;
  } marks[] = {{kServerMarkA, 'a'},  {kServerRefused, 'r'}, {kServerLookupFailed, 'd'},
               {kServerPostingPermitted, 'p'}, {kServerXover, 'o'}, {kServerXpat, 'x'}};
  for (const auto& m : marks)
    if (flags & m.bit) column += m.letter;
  return column;
}

std::string ReserveLine(const SERVER& r) {
  // Both dates are used in one expression, so each gets a buffer of its own.
  char seen[kDateTextSize], tried[kDateTextSize];
  return FormatKey(r.Key) + "\t" + FormatShortDateTime(r.LastCheck, seen) + "\t" +
         FormatShortDateTime(r.LastConnect, tried) + "\t" + ReserveFlags(r.Flags) + "\t" + FieldText(r.Name);
}

std::string CandidateListPath(const std::string& name) {
  if (IsAbsolutePath(name) || name.empty()) return name;
  std::string dir = TheConfig() ? FieldText(TheConfig()->Record().SavedFilesDir) : std::string();
  if (dir.empty()) return name;
  char last = dir.back();
  // A separator is added only where the directory lacks one: "/lists" and "a.txt" give
  // "/lists/a.txt".
  return dir + (last == '/' || last == '\\' ? "" : "/") + name;
}

ReserveDialogModel::ReserveDialogModel(CReserve& reserve) : reserve(reserve) {
  reserve.LoadReserve();
  // The rows must be loaded before the untested ones can be found.
  SelectUntested();
}

ReserveDialogModel::~ReserveDialogModel() {
  // Saving comes first, because FreeReserve empties the table without writing it.
  reserve.SaveReserve();
  reserve.FreeReserve();
}

std::string ReserveDialogModel::Caption() const {
  std::string caption = "Reserve NNTP Servers";
  if (reserve.usable || reserve.duplicates || reserve.fresh) {
    char counts[96];
    std::snprintf(counts, sizeof counts, " - %d usable, %d duplicates, %d new", reserve.usable, reserve.duplicates,
                  reserve.fresh);
    caption += counts;
  }
  return caption;
}

std::vector<std::string> ReserveDialogModel::Lines() const {
  std::vector<std::string> lines;
  for (int i = 0; i < reserve.Count(); ++i) lines.push_back(ReserveLine(*reserve.At(i)));
  return lines;
}

std::string ReserveDialogModel::Line(int row) const {
  const SERVER* r = row >= 0 && row < reserve.Count() ? reserve.At(row) : nullptr;
  return r ? ReserveLine(*r) : std::string();
}

void ReserveDialogModel::SelectUntested() {
  // Adds to the selection and does not clear it; ImportList clears it beforehand.
  for (int i = 0; i < reserve.Count(); ++i)
    if (reserve.At(i)->Flags & kServerUntested) selected.insert(i);
}

std::intptr_t ReserveDialogModel::ItemData(int row) const {
  const SERVER* s = reserve.At(row);
  return s ? static_cast<std::intptr_t>(s->Key) : 0;
}

int ReserveDialogModel::Use() {
  std::vector<std::uint32_t> keys;
  if (!SelectedIds("reserve servers", "use", keys)) return 0;
  CServers* servers = TheServers();
  int added = 0;
  for (std::uint32_t key : keys) {
    const SERVER* s = reserve.Find(key);
    // Only servers accepted by the table are counted. The reserve record stays in the list either
    // way.
    if (s && servers && servers->AddServer(*s) >= 0) ++added;
  }
  if (added > 1) {
    char text[96];
    std::snprintf(text, sizeof text, "%d Servers added to list of active servers", added);
    CConfirm::SetTexts(nullptr, text);
  }
  if (added) CConfirm::Ask(kConfirmServersAdded);
  return added;
}

int ReserveDialogModel::Delete() {
  std::vector<std::uint32_t> keys;
  if (!SelectedIds("reserve servers", "delete", keys)) return 0;
  // One question covers the whole selection.
  if (CConfirm::Ask(kConfirmDeleteReserve) != 1) return 0;
  int deleted = 0;
  for (std::uint32_t key : keys)
    if (SERVER* s = reserve.Find(key)) {
      // The record is only flagged: it stays in the list, shown as "-D-", and is still written to
      // the file. ReadRecords leaves it out at the next load.
      s->Flags |= kServerDeleted;
      ++deleted;
    }
  reserve.MarkChanged();
  reserve.SaveReserve();
  return deleted;
}

int ReserveDialogModel::TestOne(std::uint32_t key, bool batch) {
  SERVER* s = reserve.Find(key);
  if (!s) return platform::IdCancel;
  SERVER copy = *s;
  const int result = RunServerTest(copy, batch);
  // Any other result leaves the stored record untouched, whatever the test did to the copy.
  if (result != platform::IdOk) return result;
  const bool wasUntested = s->Flags & kServerUntested;
  const bool wasUsable = s->Flags & kServerUsable;
  copy.LastConnect = copy.LastLookup = static_cast<std::uint32_t>(Now());
  if (copy.Flags & (kServerUsable | kServerNotUsable)) {
    if (wasUntested) {
      copy.Flags &= ~kServerUntested;
      --reserve.fresh;
    }
    // The count moves only when the verdict changes, so a usable server that passes again is not
    // counted twice.
    if (!wasUsable && (copy.Flags & kServerUsable)) ++reserve.usable;
    if (wasUsable && (copy.Flags & kServerNotUsable)) --reserve.usable;
  }
  *s = copy;
  reserve.MarkChanged();
  reserve.SaveReserve();
  return result;
}

int ReserveDialogModel::Test() {
  std::vector<std::uint32_t> keys;
  if (!SelectedIds("reserve servers", "test", keys)) return 0;
  int tested = 0;
  for (std::uint32_t key : keys) {
    // Counted before the test runs, so the server at which the user stops is included: stopping at
    // the second of five returns 2.
    ++tested;
    if (TestOne(key, keys.size() > 1) == kAbortAll) break;
  }
  return tested;
}

void ReserveDialogModel::OfferTest(std::uint32_t key) {
  const SERVER* s = reserve.Find(key);
  // Deleted records and those with a verdict are not offered.
  if (!s || (s->Flags & kServerDeleted) || !(s->Flags & kServerUntested)) return;
  if (CConfirm::Ask(kConfirmTestReserve) == 1) TestOne(key, false);
}

int ReserveDialogModel::Edit() {
  std::vector<std::uint32_t> keys;
  if (!SelectedIds("reserve servers", "edit", keys)) return 0;
  int edited = 0;
  for (std::uint32_t key : keys) {
    SERVER* s = reserve.Find(key);
    if (!s) continue;
    // The sheet edits a copy, so cancelling leaves the record alone. An accepted copy is stored
    // before OfferTest runs, so the test uses the new values.
    SERVER record = *s;
    if (!EditServer(record)) continue;
    *s = record;
    ++edited;
    reserve.MarkChanged();
    OfferTest(key);
    reserve.SaveReserve();
  }
  return edited;
}

int ReserveDialogModel::Add() {
  // The sheet gets the next key without using it up; TakeNextKey runs only after the record is
  // accepted, so a cancelled sheet costs no key.
  SERVER record = NewServerRecord(reserve.Header().NextReserveKey, false);
  if (!EditServer(record)) return 0;
  record.Key = reserve.TakeNextKey();
  // The record already has a key, so AddReserve stores it without looking for the same name.
  SERVER* stored = reserve.AddReserve(record, true);
  OfferTest(stored->Key);
  SelectOnly(reserve.IndexOfKey(record.Key));
  reserve.SaveReserve();
  return 1;
}

int ReserveDialogModel::ImportList(const std::string& name) {
  if (name.empty()) return 1;
  int failed = reserve.ImportCandidates(CandidateListPath(name));
  // The old selection is dropped so that only untested records end up selected.
  selected.clear();
  SelectUntested();
  return failed;
}

int ReserveDialogModel::TestNewList() {
  FileNameModel ask("List of NNTP Server Candidates");
  if (platform::Ui().Run(ask) != platform::IdOk) return 0;
  // ImportList returns 0 for success; the comparison turns that into the 1 that commands report.
  return ImportList(ask.fileName) == 0;
}

int ReserveDialogModel::WriteList(const std::string& name) {
  if (name.empty()) return 1;
  // The question comes before the file is opened for writing. Declining it returns 1, the same as
  // a failure.
  if (FileExists(name) &&
      platform::ShowMessage("The file " + name + " already exists.\nDo you want to replace it?", "Server List Filename",
                            platform::Buttons::YesNo, platform::Icon::Question) != platform::IdYes)
    return 1;
  CFileIO file;
  int failed = file.Open(name, CreateWrite);
  for (const std::string& line : Lines()) {
    // Also covers a failed Open: no line is then written.
    if (failed) break;
    failed = file.WriteLine(line);
  }
  // The file is closed after an error too, and |= keeps the earlier error while adding one found
  // on closing.
  failed |= file.Close();
  if (failed) file.ShowError();
  return failed;
}

int ReserveDialogModel::SaveList() {
  FileNameModel ask("Server List Filename");
  ask.forSaving = true;
  if (platform::Ui().Run(ask) != platform::IdOk) return 0;
  return WriteList(ask.fileName) == 0;
}
