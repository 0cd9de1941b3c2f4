/*
 * Answers questions about proxy modes from one table that ends with mode -1. Names, ports and the
 * configuration list come from the same rows, so they keep the same order.
 */
#include "servers/ProxyModes.h"

#include <cstdio>

const ProxyModeInfo kProxyModes[] = {
    {kProxyNone, 0, "none"},
    {kProxySocks5, 1080, "SOCKS5"},
    {kProxySocks4, 1080, "SOCKS4"},
    {-1, 0, nullptr},
};

namespace {

const ProxyModeInfo* FindMode(int mode) {
  for (const ProxyModeInfo* m = kProxyModes; m->mode != -1; ++m)
    if (m->mode == mode) return m;
  return nullptr;
}

}  // namespace

std::vector<std::string> ProxyModeNames() {
  std::vector<std::string> names;
  for (const ProxyModeInfo* m = kProxyModes; m->mode != -1; ++m) names.emplace_back(m->name);
  return names;
}

int ProxyModeDefaultPort(int mode) {
  const ProxyModeInfo* m = FindMode(mode);
  return m ? m->defaultPort : 0;
}

std::string ProxyModeName(int mode) {
  if (const ProxyModeInfo* m = FindMode(mode)) return m->name;
  // The longest result, 13 characters of text, 11 for the number and the NUL, fits in 32 bytes.
  char text[32];
  std::snprintf(text, sizeof text, "unknown mode %d", mode);
  return text;
}

std::vector<ProxyProtocol> ProxyProtocolList() {
  std::vector<ProxyProtocol> list;
  // The end row is left out, so its null name is not copied.
  for (const ProxyModeInfo* m = kProxyModes; m->mode != -1; ++m) list.push_back({m->name, m->defaultPort});
  return list;
}
