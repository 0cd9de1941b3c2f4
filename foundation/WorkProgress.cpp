/*
 * Keeps one process-wide list of running work that tickets enter, update and leave by id, changing
 * the list before telling listeners, so that CurrentWork already shows them the new state.
 */
#include "foundation/WorkProgress.h"

#include <algorithm>

#include "foundation/ChangeListeners.h"

namespace {

// Never freed: work held by objects that live until the very end of the
// process may still end after every other static is gone.
std::vector<WorkItem>& Items() {
  static auto* items = new std::vector<WorkItem>;
  return *items;
}

ChangeListeners& Listeners() {
  static auto* listeners = new ChangeListeners;
  return *listeners;
}

int nextId = 1;

// Done 5 of 2000 gives 2; an unknown total gives 0 throughout, so reports on such work never
// notify.
std::int64_t PerMille(const WorkItem& item) {
  return item.total > 0 ? std::clamp<std::int64_t>(item.done * 1000 / item.total, 0, 1000) : 0;
}

}  // namespace

WorkTicket::WorkTicket(std::string what, std::int64_t total) : id(nextId++) {
  Items().push_back({id, std::move(what), 0, std::max<std::int64_t>(0, total)});
  Listeners().Notify();
}

WorkTicket& WorkTicket::operator=(WorkTicket&& other) noexcept {
  if (this != &other) {
    // Takes the work this ticket still holds off the list; once its id is overwritten, nothing
    // could remove that item.
    End();
    id = other.id;
    other.id = 0;
  }
  return *this;
}

void WorkTicket::Report(std::int64_t done) {
  auto& items = Items();
  auto it = std::find_if(items.begin(), items.end(), [this](const WorkItem& w) { return w.id == id; });
  if (it == items.end()) return;
  const std::int64_t before = PerMille(*it);
  it->done = done;
  if (PerMille(*it) != before) Listeners().Notify();
}

void WorkTicket::End() {
  // An empty, moved-from or already ended ticket has id 0, so its destructor notifies nobody.
  if (!id) return;
  std::erase_if(Items(), [this](const WorkItem& w) { return w.id == id; });
  id = 0;
  Listeners().Notify();
}

const std::vector<WorkItem>& CurrentWork() { return Items(); }
int AddWorkListener(std::function<void()> listener) { return Listeners().Add(std::move(listener)); }
void RemoveWorkListener(int id) { Listeners().Remove(id); }
