/*
 * Converts addresses between text, integers and one struct for both families, and orders them for
 * connecting. The v6 flag decides how many of the bytes count, so parsing, comparing and
 * formatting all depend on it. SplitHostPort works on text alone and does not check that the host
 * is a valid address.
 */
#include "platform/NetAddress.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

namespace platform {

NetAddress NetAddress::FromIPv4(std::uint32_t hostOrder) {
  NetAddress a;
  a.bytes[0] = static_cast<std::uint8_t>(hostOrder >> 24);
  a.bytes[1] = static_cast<std::uint8_t>(hostOrder >> 16);
  a.bytes[2] = static_cast<std::uint8_t>(hostOrder >> 8);
  a.bytes[3] = static_cast<std::uint8_t>(hostOrder);
  return a;
}

std::uint32_t NetAddress::IPv4() const {
  if (v6) return 0;
  return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
         (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
}

bool NetAddress::operator==(const NetAddress& other) const {
  // For IPv4 the twelve bytes after the address are ignored.
  return v6 == other.v6 && std::memcmp(bytes, other.bytes, v6 ? 16 : 4) == 0;
}

bool ParseNetAddress(const std::string& text, NetAddress& address) {
  std::string inner = text;
  if (inner.size() >= 2 && inner.front() == '[' && inner.back() == ']') inner = inner.substr(1, inner.size() - 2);
  NetAddress parsed;
  if (::inet_pton(AF_INET, inner.c_str(), parsed.bytes) == 1) {
    address = parsed;
    return true;
  }
  parsed.v6 = true;
  if (::inet_pton(AF_INET6, inner.c_str(), parsed.bytes) == 1) {
    address = parsed;
    return true;
  }
  return false;
}

std::string FormatNetAddress(const NetAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes, text, sizeof text);
  return text;
}

void SplitHostPort(const std::string& text, std::string& host, int& port) {
  std::string word = text.substr(0, text.find(' '));
  std::string portText;
  if (!word.empty() && word.front() == '[') {
    std::size_t close = word.find(']');
    // For "[::1]:8080" close is 4: the host is the three characters after the bracket, and the
    // port text starts at 6. Without a closing bracket the rest is the host.
    host = word.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < word.size() && word[close + 1] == ':')
      portText = word.substr(close + 2);
  } else if (word.find(':') != word.rfind(':')) {
    host = word;  // an IPv6 literal without brackets has no port
  } else {
    std::size_t colon = word.find(':');
    host = word.substr(0, colon);
    if (colon != std::string::npos) portText = word.substr(colon + 1);
  }
  if (!portText.empty()) {
    long given = std::strtol(portText.c_str(), nullptr, 10);
    // "0", "70000" or a word without leading digits leaves the caller's port as it was.
    if (given > 0 && given < 65536) port = static_cast<int>(given);
  }
}

std::vector<NetAddress> InterleaveFamilies(const std::vector<NetAddress>& addresses) {
  std::vector<NetAddress> six, four, out;
  for (const NetAddress& a : addresses) (a.v6 ? six : four).push_back(a);
  // The longer list runs on alone: IPv6 A, B, C and IPv4 x give A, x, B, C.
  for (std::size_t i = 0; i < six.size() || i < four.size(); ++i) {
    if (i < six.size()) out.push_back(six[i]);
    if (i < four.size()) out.push_back(four[i]);
  }
  return out;
}

}  // namespace platform
