#pragma once
#include <cstdint>
#include <string>

// Where a written post file goes: the outbox store. The composing side
// fills an entry and hands it over; the store keeps it as one item.

// Item flags the composing side sets.
constexpr std::uint32_t kPostHasEmail = 0x2000u;       // To, Cc or Bcc in the text
constexpr std::uint32_t kPostHasNewsgroups = 0x4000u;  // Newsgroups in the text
constexpr std::uint32_t kPostDraft = 0x8000u;          // saved without sending
constexpr std::uint32_t kPostSubmitted = 0x10000000u;  // Post or Mail rather than Save

struct OutboxEntry {
  std::uint32_t id = 0;          // 0 for a new item; the edited item's id for ReplaceItem
  std::uint32_t fileNumber = 0;  // N of F<N>.OUT
  std::uint32_t lines = 0;       // body lines of the post file
  std::uint32_t bytes = 0;       // size of the post file
  std::uint32_t destinations = 0;  // bit 31 e-mail, else server keys
  std::uint32_t flags = 0;         // kPost* bits
  std::string messageId;    // at most 255 bytes each
  std::string subject;
  std::string destination;  // the Newsgroups value of a post, else the To value
};

class PostOutbox {
public:
  virtual ~PostOutbox() = default;
  // A new item; its id, 0 when it could not be stored.
  virtual std::uint32_t AddItem(const OutboxEntry& entry) = 0;
  // The edited item (same id and file number) replaced; false when it
  // could not be stored. With sendNow it is handed to the senders.
  virtual bool ReplaceItem(const OutboxEntry& entry, bool sendNow) = 0;
};

