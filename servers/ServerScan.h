#pragma once
#include <cstddef>
#include <string>

// Picks host names and dotted IPv4 addresses out of free text (saved web
// pages, posted lists of servers).
struct ServerCandidate {
  std::string name;     // the token, or a dotted address rewritten as "%d.%d.%d.%d"
  bool doubtful = false;  // to be confirmed by the user before it is taken
};

// Scans line from pos for the next token that may name a server; rejected
// tokens are skipped. Returns false when the line holds no further
// candidate. pos is left after the token returned.
bool NextServerCandidate(const char* line, std::size_t& pos, ServerCandidate& candidate);
