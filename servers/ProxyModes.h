#pragma once
#include <string>
#include <vector>

#include "foundation/ConfigPages.h"

// The proxy modes a session can reach its news server through.

enum ProxyModeValue { kProxyNone = 0, kProxySocks5 = 1, kProxySocks4 = 2 };

struct ProxyModeInfo {
  int mode;
  int defaultPort;
  const char* name;
};
// In drop-down order (a list position is its mode), ended by mode -1.
extern const ProxyModeInfo kProxyModes[];

// The names in table order, to fill a drop-down list.
std::vector<std::string> ProxyModeNames();
// 0 for none and for modes not in the table.
int ProxyModeDefaultPort(int mode);
// The mode's name, or "unknown mode %d".
std::string ProxyModeName(int mode);
// The modes with their usual ports, as the configuration sheet lists them.
std::vector<ProxyProtocol> ProxyProtocolList();
