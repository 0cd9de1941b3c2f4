#pragma once
#include <functional>
#include <memory>
#include <string>

namespace platform {

// The full path of a local socket of this user: in $XDG_RUNTIME_DIR (a
// directory only the user can enter), never in the shared temporary
// directory. Without $XDG_RUNTIME_DIR, in `fallbackDirectory`.
std::string RuntimeSocketPath(const std::string& name, const std::string& fallbackDirectory);

// Sends one request line to the local socket `path` and waits for the one
// answer line, for at most `timeoutMs` in all. False when nobody listens or
// no answer came in time.
bool SendLocalRequest(const std::string& path, const std::string& request, int timeoutMs, std::string& answer);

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

  // `name` is a full path (RuntimeSocketPath); false when it cannot be
  // listened on.
  bool Listen(const std::string& name, Handler handler);
  void Close();

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace platform
