#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class OutboxStore;

// The commands of the outbox window on a selection of item ids, without
// widgets: the window and quorvel-cli both run them. Questions and notes go
// through the confirmations; each command claims its bit of the outbox's
// operation word.
class OutboxCommands {
public:
  explicit OutboxCommands(OutboxStore& store) : store(store) {}

  // Opens the composing window on an item (mode 21 Edit, 3 Read); the
  // desktop installs it. Without one the command does nothing more.
  std::function<void(std::uint32_t id, int mode)> openEditor;

  // Delete: with ask, "Delete selected articles?" first (the Delete key).
  bool Delete(const std::vector<std::uint32_t>& ids, bool ask);
  bool Undelete(const std::vector<std::uint32_t>& ids);
  // "Are you sure you want to completely PURGE the selected articles?".
  bool Purge(const std::vector<std::uint32_t>& ids, bool ask = true);
  // Only the failed and untried destinations, or from scratch (asking when
  // sent in the last 5 minutes); drafts are offered for editing.
  bool Resend(const std::vector<std::uint32_t>& ids);
  // A cancel message for one posted item, written as a post file that goes
  // out now when online or with the next connection. The post number, or 0.
  long Cancel(const std::vector<std::uint32_t>& ids, bool send = true);
  // Read and Edit: the first item with a text.
  bool Open(const std::vector<std::uint32_t>& ids, int mode);

  // "No articles selected for <name>" when ids is empty.
  static bool Selected(const std::vector<std::uint32_t>& ids, const char* name);

private:
  OutboxStore& store;
};
