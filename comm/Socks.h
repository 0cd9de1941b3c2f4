#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/NetAddress.h"
#include "servers/ProxyModes.h"

// The SOCKS messages a session exchanges with its proxy (SOCKS4 with a user
// id; SOCKS5 with the user-name/password method).

// The texts of failure replies; null for codes without one.
const char* Socks5ReplyText(int code);  // codes 1 to 8
const char* Socks4ReplyText(int code);  // codes 91 to 93

// Requests. Addresses are IPv4 in host byte order; 0 means "not known".
std::string Socks5Greeting(bool withLogin);
std::string Socks5Login(const std::string& user, const std::string& password);
// Address type 1 with a known address, else type 3 with the host name.
std::string Socks5Connect(std::uint32_t address, const std::string& host, std::uint16_t port);
// Address type 1 or 4 for a numeric IPv4 or IPv6 address.
std::string Socks5Connect(const platform::NetAddress& address, std::uint16_t port);
std::string Socks4Connect(std::uint32_t address, std::uint16_t port, const std::string& userId);

// How long the SOCKS5 connect reply that starts with these bytes is, as far
// as they tell: the whole length once the address type (and a name's length)
// has come, else the bytes needed to learn more.
int Socks5ReplyNeeded(const unsigned char* bytes, int count);

// "Unexpected response from proxy server mode ..." for a reply that makes
// no sense in the given state.
std::string UnexpectedProxyResponse(int mode, int state, const unsigned char* bytes, int count);
