#pragma once
#include <cstdint>
#include <string>

// What the senders need of the outbox: the result of each destination,
// the hand-over of waiting items and the pending-work flag. The outbox
// installs itself; until then a stand-in keeps the flag and forgets results.
class OutboxLink {
public:
  virtual ~OutboxLink() = default;
  // One destination's result: a server key, or 0x80000000 for e-mail; code 1
  // when the post file could not be opened. Reference 0 is ignored.
  virtual void RecordSendResult(std::int32_t outboxRef, std::uint32_t destination, int code,
                                const std::string& line) = 0;
  // Hands the waiting items to the senders.
  virtual void SendPending() = 0;
  virtual bool PendingWork() const = 0;
  virtual void SetPendingWork(bool on) = 0;
};

// The e-mail destination bit of an outbox item.
constexpr std::uint32_t kEmailDestination = 0x80000000u;

// The installed outbox, or the stand-in.
OutboxLink& Outbox();
void SetOutboxLink(OutboxLink* link);  // null puts the stand-in back
