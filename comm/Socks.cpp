/*
 * Builds SOCKS requests as raw byte strings and reads what the replies mean, without touching a
 * socket or keeping state: the caller sends the strings and gathers the reply bytes. With SOCKS5
 * the greeting goes out first, the login follows if the proxy picks that method, and the connect
 * request comes last; SOCKS4 has just its connect request. Strings with zero bytes are made with
 * an explicit length, because a bare literal would end at its first zero.
 */
#include "comm/Socks.h"

#include <cstdio>

namespace {

// High byte first, as the protocol wants: port 1080 (0x0438) goes out as 04 38.
void AppendPort(std::string& out, std::uint16_t port) {
  out += static_cast<char>(port >> 8);
  out += static_cast<char>(port & 0xFF);
}

void AppendAddress(std::string& out, std::uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((address >> shift) & 0xFF);
}

}  // namespace

const char* Socks5ReplyText(int code) {
  static const char* const texts[] = {
      "general SOCKS server failure", "connection not allowed by ruleset", "Network unreachable",
      "Host unreachable",             "Connection refused",                "TTL expired",
      "Command not supported",        "Address type not supported",
  };
  // The table starts at code 1, hence the shift by one; 0, the success code, gives null.
  return code >= 1 && code <= 8 ? texts[code - 1] : nullptr;
}

const char* Socks4ReplyText(int code) {
  switch (code) {
    case 91: return "request rejected or failed";
    case 92: return "request rejected becasue SOCKS server cannot connect to identd on the client";
    case 93: return "request rejected because the client program and identd report different user-ids";
    default: return nullptr;
  }
}

std::string Socks5Greeting(bool withLogin) {
  // Version, number of methods, then the methods: 0 is no authentication, 2 is name and password.
  // With a login both are offered, so the proxy may still choose to go without it.
  return withLogin ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
}

std::string Socks5Login(const std::string& user, const std::string& password) {
  // The login exchange has its own version byte, 1 and not 5.
  std::string out("\x01", 1);
  out += static_cast<char>(user.size() & 0xFF);
  out += user.substr(0, 255);
  out += static_cast<char>(password.size() & 0xFF);
  out += password.substr(0, 255);
  return out;
}

std::string Socks5Connect(std::uint32_t address, const std::string& host, std::uint16_t port) {
  std::string out("\x05\x01\x00", 3);
  if (address != 0) {
    out += '\x01';
    AppendAddress(out, address);
  } else {
    // Type 3 leaves looking up the name to the proxy.
    out += '\x03';
    out += static_cast<char>(host.size() & 0xFF);
    out += host.substr(0, 255);
  }
  AppendPort(out, port);
  return out;
}

std::string Socks5Connect(const platform::NetAddress& address, std::uint16_t port) {
  if (!address.v6) return Socks5Connect(address.IPv4(), std::string(), port);
  std::string out("\x05\x01\x00\x04", 4);
  out.append(reinterpret_cast<const char*>(address.bytes), 16);
  AppendPort(out, port);
  return out;
}

// Here the port comes before the address, the reverse of SOCKS5, and a zero byte ends the user id
// even when that is empty.
std::string Socks4Connect(std::uint32_t address, std::uint16_t port, const std::string& userId) {
  std::string out("\x04\x01", 2);
  AppendPort(out, port);
  AppendAddress(out, address);
  out += userId;
  out += '\0';
  return out;
}

// Meant to be asked again as bytes arrive, until count reaches the result. A reply is 4 fixed
// bytes, the address and a 2-byte port: 10 for IPv4, 22 for IPv6, and 4 + 1 + 11 + 2 = 18 for a
// name of 11 characters.
int Socks5ReplyNeeded(const unsigned char* bytes, int count) {
  if (count < 4) return 4;
  switch (bytes[3]) {
    case 1: return 4 + 4 + 2;
    case 4: return 4 + 16 + 2;
    case 3: return count < 5 ? 5 : 4 + 1 + bytes[4] + 2;
    default: return count;  // an address type we cannot measure: take what came
  }
}

std::string UnexpectedProxyResponse(int mode, int state, const unsigned char* bytes, int count) {
  unsigned char first[8] = {};
  for (int i = 0; i < 8 && i < count; ++i) first[i] = bytes[i];
  std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count < 31 ? count : 31));
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x20) text.pop_back();
  // Zero bytes become "*" too; left in, the first would end the %s text early.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '*';
  char line[256];
  std::snprintf(line, sizeof line,
                "Unexpected response from proxy server mode %s state %d (%d)  %02X %02X %02X %02X %02X %02X "
                "%02X %02X  <%s>",
                ProxyModeName(mode).c_str(), state, count, first[0], first[1], first[2], first[3], first[4],
                first[5], first[6], first[7], text.c_str());
  return line;
}
