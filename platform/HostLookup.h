#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/NetAddress.h"

namespace platform {

class MessageTarget;

// Asynchronous host-name lookups. A completed lookup arrives at its target
// as the given message with wparam = the lookup's handle and lparam built by
// LookupResult: an error code (0, or 11001 not found, 11002 try again,
// 11004 no address) and the first IPv4 address in host byte order (0 when
// the name has only IPv6 addresses). TakeAddresses then gives every IPv6
// and IPv4 address the lookup found. A cancelled lookup delivers nothing.
class HostLookup {
public:
  virtual ~HostLookup() = default;
  // Returns the handle (> 0), or 0 when the lookup cannot start.
  virtual int Start(const std::string& name, MessageTarget& target, unsigned message) = 0;
  // 0 when the lookup was still pending, kErrAlready (10037) otherwise.
  virtual int Cancel(int handle) = 0;
  // The addresses of a delivered lookup, once; empty when only the IPv4
  // address of its message is known.
  virtual std::vector<NetAddress> TakeAddresses(int handle) {
    (void)handle;
    return {};
  }
  // Lookups still held by the resolver, cancelled ones included: a
  // cancelled lookup runs to its end unseen and only then lets go of what
  // it holds.
  virtual int Running() const { return 0; }
};

// The lookups of this process: the system resolver unless a test put in a
// stand-in (null restores the system resolver).
HostLookup& Lookups();
void SetHostLookup(HostLookup* lookup);

inline std::intptr_t LookupResult(int error, std::uint32_t address) {
  return static_cast<std::intptr_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(error)) << 32) |
                                    address);
}
inline int LookupError(std::intptr_t lparam) {
  return static_cast<int>(static_cast<std::uint64_t>(lparam) >> 32);
}
inline std::uint32_t LookupAddress(std::intptr_t lparam) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(lparam));
}

// A blocking lookup of the first IPv4 address; 0 or an error code as above
// (11004 when the name has no IPv4 address).
int ResolveNow(const std::string& name, std::uint32_t& address);

}  // namespace platform
