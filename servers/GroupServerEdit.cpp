/*
 * Lifts one server's share of a group record into a dialog model, and writes it back only when the
 * dialog closes with OK. The server's key is its bit in the record's masks, and KeySlot turns it
 * into the index for the per-server arrays.
 */
#include "servers/GroupServerEdit.h"

#include "foundation/Panic.h"
#include "foundation/Utils.h"

GroupServerModel::GroupServerModel(const GROUP& record, int serverIndex) {
  const SERVER* s = TheServers() ? TheServers()->ServerAt(serverIndex, false) : nullptr;
  if (!s) return;
  key = s->Key;
  slot = KeySlot(key);
  if (slot < 0) {
    // Valid looks at the key alone, so clearing it keeps Ok from indexing the arrays with a
    // negative slot.
    key = 0;
    return;
  }
  groupName = FieldText(record.Name);
  serverName = FieldText(s->Name);
  // The carried bit wins over the checked bit; with neither set the state is 2, unknown.
  carries = (record.CarriedMask & key) ? 1 : (record.CheckedMask & key) ? 0 : 2;
  getHeaders = (record.GetHeadersMask & key) != 0;
  every = record.Every[slot];
  days = (record.DaysMask & key) != 0;
  lastChecked = FormatDateTime(record.LastChecked[slot]);
  highestRead = record.HighestRead[slot];
  totalPosts = record.TotalPosts[slot];
}

void GroupServerModel::Ok(GROUP& record) const {
  if (!Valid()) return;
  // Only this server's bit changes; the other servers share the same mask.
  record.GetHeadersMask = getHeaders ? record.GetHeadersMask | key : record.GetHeadersMask & ~key;
  record.DaysMask = days ? record.DaysMask | key : record.DaysMask & ~key;
  record.Every[slot] = every;
  record.HighestRead[slot] = highestRead;
}

int EditGroupServer(int serverIndex, GROUP& record) {
  GroupServerModel model(record, serverIndex);
  if (!model.Valid()) {
    Panic("Edgrpsrv", __LINE__, PanicWarning, serverIndex < 0 ? 40001 : 40002, 1, serverIndex);
    return 0;
  }
  if (platform::Ui().Run(model) != platform::IdOk) return 0;
  model.Ok(record);
  return 1;
}
