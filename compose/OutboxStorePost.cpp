/*
 * Adapts the outbox store to the PostOutbox interface by splitting an OutboxEntry into the store's
 * fixed record and its strings, and reducing the returned item pointer to an id or a success flag.
 */
#include "compose/OutboxStorePost.h"

#include "compose/OutboxStore.h"

namespace {

// Record copies the flag word unchanged, so these bits must agree.
static_assert(kPostHasEmail == kItemEmail && kPostHasNewsgroups == kItemPost && kPostDraft == kItemDraft &&
              kPostSubmitted == kItemSubmitted);

OUTBOXITEM Record(const OutboxEntry& e) {
  OUTBOXITEM r{};
  r.Id = e.id;
  r.FileNumber = e.fileNumber;
  r.Lines = e.lines;
  r.Bytes = e.bytes;
  r.Destinations = e.destinations;
  r.Flags = e.flags;
  return r;
}

OutboxStrings Strings(const OutboxEntry& e) { return {e.messageId, e.subject, e.destination}; }

}  // namespace

std::uint32_t OutboxStorePost::AddItem(const OutboxEntry& entry) {
  const OutboxItem* item = store.AddItem(Record(entry), Strings(entry));
  return item ? item->Id() : 0;
}

bool OutboxStorePost::ReplaceItem(const OutboxEntry& entry, bool sendNow) {
  return store.ReplaceItem(Record(entry), Strings(entry), sendNow) != nullptr;
}
