#pragma once
#include <functional>
#include <memory>
#include <string>

namespace platform {

// A named local socket other programs of the same user connect to: each
// line they send is handed to the handler, and its answer goes back as one
// line. Runs in the event loop; nothing blocks.
class LocalListener {
public:
  using Handler = std::function<std::string(const std::string& request)>;
  LocalListener();
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  // false when the name cannot be listened on.
  bool Listen(const std::string& name, Handler handler);
  void Close();

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace platform
