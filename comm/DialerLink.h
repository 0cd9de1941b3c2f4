#pragma once
#include <string>

#include "platform/LocalListener.h"

// The local socket a dialer program talks to: it sends "Quorvel Query",
// "Quorvel Disconnect" or "Quorvel Reconnect" as a line and gets the answer
// ("1" or "0") back as a line. The socket is named after the instance.
class DialerLink {
public:
  // "$XDG_RUNTIME_DIR/Quorvel-<instance>-dialer" (in the data directory
  // when there is no runtime directory).
  static std::string SocketName(unsigned instance);
  // Listens for the configured instance; false when the name is taken.
  bool Open(unsigned instance);
  void Close() { listener.Close(); }

private:
  platform::LocalListener listener;
};
