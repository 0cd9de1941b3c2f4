// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include "compose/OutboxCommands.h"

#include "articles/CancelMessage.h"
#include "comm/CommManager.h"
#include "comm/ConnectionControl.h"
#include "compose/OutboxStore.h"
#include "foundation/Config.h"
#include "foundation/Confirmations.h"
#include "foundation/FileIO.h"
#include "platform/Clock.h"
#include "servers/GroupTable.h"

namespace {

// Ids for CConfirm::Ask. A kConfirm question lets the command go ahead on the answer 1; a kNote
// tells the user why nothing was done, and its answer is ignored.
constexpr int kConfirmDelete = 0x200A0;
constexpr int kConfirmCancelPost = 0x200A1;
constexpr int kConfirmRepost = 0x200A2;
constexpr int kConfirmPurge = 0x200A3;
constexpr int kConfirmResendDraft = 0x200A4;
constexpr int kNoteCancelOne = 0x4100A5;
constexpr int kNoteCancelMail = 0x4100A6;
constexpr int kNoteCancelUnsent = 0x4100A7;
constexpr int kNoteReadNoBody = 0x4100A8;
constexpr int kNoteResendNoBody = 0x4100A9;
constexpr int kNoteEditNoBody = 0x4100AB;
// In seconds, compared in Resend with the time since LastSent.
constexpr std::int64_t kRepostWindow = 300;

std::uint32_t PostingServers() { return TheServers() ? TheServers()->PostingMask() : 0; }

}  // namespace

// Cancel and Open take ids.front() after this check, so it has to stay ahead of that.
bool OutboxCommands::Selected(const std::vector<std::uint32_t>& ids, const char* name) {
  if (!ids.empty()) return true;
  platform::ShowMessage(std::string("No articles selected for ") + name, platform::AppTitle());
  return false;
}

// Only marks the items, so Undelete can bring them back; Purge is what removes them. True means
// the request reached the store, even if an id matched no item.
bool OutboxCommands::Delete(const std::vector<std::uint32_t>& ids, bool ask) {
  if (!Selected(ids, "delete")) return false;
  if (ask && CConfirm::Ask(kConfirmDelete) != 1) return false;
  store.MarkDeleted(ids);
  return true;
}

bool OutboxCommands::Undelete(const std::vector<std::uint32_t>& ids) {
  if (!Selected(ids, "undelete")) return false;
  store.Undelete(ids);
  return true;
}

bool OutboxCommands::Purge(const std::vector<std::uint32_t>& ids, bool ask) {
  if (!Selected(ids, "purge")) return false;
  if (ask && CConfirm::Ask(kConfirmPurge) != 1) return false;
  store.Purge(ids);
  return true;
}

// Each id takes one of three ways: a draft is set aside, an item with missing destinations that
// can be reached goes to those, and the others start again from nothing. Unknown ids are skipped.
// Drafts alone give false.
bool OutboxCommands::Resend(const std::vector<std::uint32_t>& ids) {
  if (!Selected(ids, "resend")) return false;
  std::uint32_t firstDraft = 0;
  bool any = false;
  for (std::uint32_t id : ids) {
    const OutboxItem* item = store.FindById(id);
    if (!item) continue;
    if (item->Draft()) {
      if (!firstDraft) firstDraft = id;
      continue;
    }
    const std::uint32_t pending = item->Untried() | item->rec.Failed;
    // With 0x60000000 pending and 0x40000000 as posting mask, only 0x40000000 is sent to. E-mail
    // is added by hand because it is no server of the table.
    const std::uint32_t reachable = pending & (PostingServers() | kEmailDestination);
    if (reachable) {
      // Only where it has not arrived: a destination that took it is not sent it again.
      store.ClearFailures(id);
      store.Dispatch(id, reachable);
      any = true;
      continue;
    }
    const std::int64_t age = platform::Now() - static_cast<std::int64_t>(item->rec.LastSent);
    // An item with LastSent 0 is restarted without the question; a refusal skips just this item.
    if (item->rec.LastSent && age < kRepostWindow && CConfirm::Ask(kConfirmRepost) != 1) continue;
    std::uint32_t destinations = item->rec.Destinations;
    // The servers are replaced by those that take posts now, while the e-mail bit stays as it was.
    // A mail-only item gets no servers added.
    if (destinations & ~kEmailDestination) destinations = (destinations & kEmailDestination) | PostingServers();
    // Restart zeroes the attempt times that Dispatch then stamps, so it must run first.
    store.Restart(id, destinations);
    store.Dispatch(id, destinations);
    any = true;
  }
  // One question and one editor window, however many drafts were selected. The draft is looked up
  // again because the store has been changed since the loop saw it.
  if (firstDraft && CConfirm::Ask(kConfirmResendDraft) == 1) {
    const OutboxItem* draft = store.FindById(firstDraft);
    if (!draft || !draft->rec.FileNumber) CConfirm::Ask(kNoteResendNoBody);
    else if (openEditor) openEditor(firstDraft, 21);
  }
  return any;
}

long OutboxCommands::Cancel(const std::vector<std::uint32_t>& ids, bool send) {
  if (!Selected(ids, "cancel")) return 0;
  if (ids.size() != 1) {
    CConfirm::Ask(kNoteCancelOne);
    return 0;
  }
  const OutboxItem* item = store.FindById(ids.front());
  if (!item) return 0;
  if (!(item->rec.Destinations & ~kEmailDestination)) {
    CConfirm::Ask(kNoteCancelMail);
    return 0;
  }
  if (!(item->rec.Attempted & ~kEmailDestination)) {
    CConfirm::Ask(kNoteCancelUnsent);
    return 0;
  }
  CConfirm::SetTexts(nullptr, item->Subject().c_str());
  if (CConfirm::Ask(kConfirmCancelPost) != 1) return 0;
  CConfig* config = TheConfig();
  CGroups* groups = TheGroups();
  if (!config || !groups) return 0;
  const GROUP* defaults = groups->GroupAt(0);
  std::unique_ptr<GROUP> properties = groups->EffectiveProperties(defaults ? defaults->Number : 0, true);
  if (!properties) return 0;
  std::string id = item->MessageId();
  // "<a@b>" becomes "a@b". The size test also keeps front() and back() off an empty string.
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
  if (!CancelableMessageId(id)) return 0;
  // Taken after the checks above, so a cancel refused by them uses up no file number.
  const long number = config->AllocateFileNumber();
  const std::string path = MakeNumberedFileName(config->FilesDirectory(), number, "PST", 'F');
  if (!WriteCancelFile(path, CancelMessage::ForGroup(*properties, item->Destination(), id, item->Subject())))
    return 0;
  // A post file waits for the next connection when the line is down.
  CommMgr* comm = TheCommMgr();
  if (send && comm) {
    // The item reference is 0, which RecordSendResult ignores: the outcome of the cancel does not
    // touch the outbox item.
    comm->QueuePost(static_cast<std::int32_t>(number), 0, 0);
    if (!LineUp()) comm->SetPostsPending(true);
  }
  return number;
}

// Uses the first id only. True also comes back when no editor is installed.
bool OutboxCommands::Open(const std::vector<std::uint32_t>& ids, int mode) {
  if (!Selected(ids, mode == 21 ? "edit" : "read")) return false;
  const OutboxItem* item = store.FindById(ids.front());
  if (!item) return false;
  if (!item->rec.FileNumber) {
    CConfirm::Ask(mode == 21 ? kNoteEditNoBody : kNoteReadNoBody);
    return false;
  }
  if (openEditor) openEditor(item->Id(), mode);
  return true;
}
