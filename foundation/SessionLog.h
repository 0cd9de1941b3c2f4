#pragma once
#include <string_view>

// The session log as the subsystems below the status keeper write to it:
// the keeper installs itself here while it exists.
class SessionLogSink {
public:
  virtual ~SessionLogSink() = default;
  virtual void AppendSessionLine(std::string_view text) = 0;
};

void SetSessionLogSink(SessionLogSink* sink);
SessionLogSink* GetSessionLogSink();  // null when no status keeper exists
