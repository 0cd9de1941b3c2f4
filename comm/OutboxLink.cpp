/*
 * Holds the pointer behind Outbox(). It returns a reference, so callers need no null check.
 */
#include "comm/OutboxLink.h"

namespace {

class StandIn : public OutboxLink {
public:
  void RecordSendResult(std::int32_t, std::uint32_t, int, const std::string&) override {}
  void SendPending() override {}
  bool PendingWork() const override { return pending; }
  void SetPendingWork(bool on) override { pending = on; }

private:
  bool pending = false;
};

StandIn standIn;
OutboxLink* installed = nullptr;

}  // namespace

OutboxLink& Outbox() { return installed ? *installed : standIn; }
void SetOutboxLink(OutboxLink* link) { installed = link; }
