#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Long work a user waits for (importing headers, decoding): what is being
// done and how far it got, for the status window and the status bar. The
// work holds a ticket while it runs; the ticket's end takes it off the list.
struct WorkItem {
  int id = 0;
  std::string what;
  std::int64_t done = 0;
  std::int64_t total = 0;  // 0: how far is not known
};

class WorkTicket {
public:
  WorkTicket() = default;
  WorkTicket(std::string what, std::int64_t total);
  ~WorkTicket() { End(); }
  WorkTicket(const WorkTicket&) = delete;
  WorkTicket& operator=(const WorkTicket&) = delete;
  WorkTicket(WorkTicket&& other) noexcept : id(other.id) { other.id = 0; }
  WorkTicket& operator=(WorkTicket&& other) noexcept;

  // Listeners hear of it only when the shown figure (per mille) moves.
  void Report(std::int64_t done);
  void End();
  bool Active() const { return id != 0; }

private:
  int id = 0;
};

// The work under way, oldest first.
const std::vector<WorkItem>& CurrentWork();
// Called after work began, moved on or ended; the id removes the listener.
int AddWorkListener(std::function<void()> listener);
void RemoveWorkListener(int id);
