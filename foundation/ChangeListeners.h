#pragma once
#include <functional>
#include <vector>

// The functions called after a table changed, so that several windows can
// watch one table. A listener may add or remove listeners while it is called.
class ChangeListeners {
public:
  // Returns the id that removes the listener again.
  int Add(std::function<void()> listener);
  void Remove(int id);
  void Notify();

private:
  struct Entry {
    int id;
    std::function<void()> call;
  };
  std::vector<Entry> entries;
  int nextId = 1;
};
