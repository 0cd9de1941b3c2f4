#pragma once
#include "compose/PostOutbox.h"

class OutboxStore;

// The outbox store as the place written post files go.
class OutboxStorePost : public PostOutbox {
public:
  explicit OutboxStorePost(OutboxStore& store) : store(store) {}
  std::uint32_t AddItem(const OutboxEntry& entry) override;
  bool ReplaceItem(const OutboxEntry& entry, bool sendNow) override;

private:
  OutboxStore& store;
};
