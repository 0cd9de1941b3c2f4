#include "platform/HostLookup.h"

#include <QHostInfo>

#include <map>

#include "platform/AsyncSocket.h"
#include "platform/MessageTarget.h"

namespace platform {
namespace {

// The result a finished QHostInfo stands for.
std::intptr_t ResultOf(const QHostInfo& info) {
  switch (info.error()) {
    case QHostInfo::NoError:
      for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) return LookupResult(0, a.toIPv4Address());
      return LookupResult(kErrNoData, 0);
    case QHostInfo::HostNotFound:
      return LookupResult(kErrHostNotFound, 0);
    default:
      // The resolver's temporary failures end up here.
      return LookupResult(kErrTryAgain, 0);
  }
}

class SystemLookup : public HostLookup {
public:
  int Start(const std::string& name, MessageTarget& target, unsigned message) override {
    if (name.empty()) return 0;
    int handle = nextHandle++;
    MessageTarget* to = &target;
    int qtId = QHostInfo::lookupHost(QString::fromStdString(name), to,
                                     [this, handle, to, message](const QHostInfo& info) {
                                       if (pending.erase(handle) == 0) return;
                                       to->Post(message, static_cast<std::uintptr_t>(handle), ResultOf(info));
                                     });
    pending[handle] = qtId;
    return handle;
  }

  int Cancel(int handle) override {
    auto it = pending.find(handle);
    if (it == pending.end()) return kErrAlready;
    QHostInfo::abortHostLookup(it->second);
    pending.erase(it);
    return 0;
  }

private:
  int nextHandle = 1;
  std::map<int, int> pending;  // our handle -> Qt's lookup id
};

SystemLookup& System() {
  static SystemLookup system;
  return system;
}

HostLookup* installed = nullptr;

}  // namespace

HostLookup& Lookups() { return installed ? *installed : System(); }

void SetHostLookup(HostLookup* lookup) { installed = lookup; }

int ResolveNow(const std::string& name, std::uint32_t& address) {
  std::intptr_t result = ResultOf(QHostInfo::fromName(QString::fromStdString(name)));
  address = LookupAddress(result);
  return LookupError(result);
}

}  // namespace platform
