#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An IPv4 or IPv6 address. IPv4 keeps its four bytes first, in network order.
struct NetAddress {
  bool v6 = false;
  std::uint8_t bytes[16] = {};

  static NetAddress FromIPv4(std::uint32_t hostOrder);
  std::uint32_t IPv4() const;  // host byte order; 0 for an IPv6 address
  bool operator==(const NetAddress& other) const;
};

// A numeric address: dotted IPv4 or IPv6 ("::1", with or without brackets).
bool ParseNetAddress(const std::string& text, NetAddress& address);
// "127.0.0.1" or "::1".
std::string FormatNetAddress(const NetAddress& address);

// Splits "name", "name:port", "[v6]" or "[v6]:port" (a blank ends it); the
// port stays as given when none is written. A bare IPv6 literal with more
// than one colon is taken whole, without a port.
void SplitHostPort(const std::string& text, std::string& host, int& port);

// The order to try the addresses of one name in: families alternating,
// IPv6 first, as each family came.
std::vector<NetAddress> InterleaveFamilies(const std::vector<NetAddress>& addresses);

}  // namespace platform
