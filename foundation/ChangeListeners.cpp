/*
 * Calls the registered functions in the order they were added. During one Notify, a listener
 * removed by an earlier call is skipped and a new one waits for the next.
 */
#include "foundation/ChangeListeners.h"

#include <algorithm>

int ChangeListeners::Add(std::function<void()> listener) {
  entries.push_back({nextId, std::move(listener)});
  return nextId++;
}

void ChangeListeners::Remove(int id) {
  std::erase_if(entries, [id](const Entry& e) { return e.id == id; });
}

void ChangeListeners::Notify() {
  // A copy: the calls may change the list.
  const std::vector<Entry> now = entries;
  for (const Entry& e : now)
    if (std::any_of(entries.begin(), entries.end(), [&](const Entry& live) { return live.id == e.id; })) e.call();
}
