#include "platform/HostLookup.h"

#include <QHostInfo>
#include <QPointer>

#include <cstring>
#include <map>
#include <memory>

#include "platform/AsyncSocket.h"
#include "platform/MessageTarget.h"

namespace platform {
namespace {

// The result a finished QHostInfo stands for, and its addresses.
std::intptr_t ResultOf(const QHostInfo& info, std::vector<NetAddress>* all = nullptr) {
  switch (info.error()) {
    case QHostInfo::NoError: {
      std::uint32_t first4 = 0;
      std::vector<NetAddress> found;
      for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
          if (!first4) first4 = a.toIPv4Address();
          found.push_back(NetAddress::FromIPv4(a.toIPv4Address()));
        } else if (a.protocol() == QAbstractSocket::IPv6Protocol) {
          NetAddress six;
          six.v6 = true;
          Q_IPV6ADDR bytes = a.toIPv6Address();
          std::memcpy(six.bytes, bytes.c, 16);
          found.push_back(six);
        }
      }
      if (all) *all = found;
      return LookupResult(found.empty() ? kErrNoData : 0, first4);
    }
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
    const int handle = nextHandle++;
    // Qt frees a lookup's callback only when it delivers to a living context:
    // an aborted lookup, or one whose context went first, keeps it for good.
    // So every lookup runs to its end on one long-lived context, and a
    // cancelled one is only forgotten here.
    QHostInfo::lookupHost(QString::fromStdString(name), &context,
                          [this, handle, held = std::make_shared<HeldCount>(running)](const QHostInfo& info) {
                            auto it = pending.find(handle);
                            if (it == pending.end()) return;
                            const Pending to = it->second;
                            pending.erase(it);
                            if (!to.target) return;
                            std::vector<NetAddress> all;
                            std::intptr_t result = ResultOf(info, &all);
                            // Kept until taken; a few of the newest at most.
                            if (delivered.size() >= 64) delivered.erase(delivered.begin());
                            delivered[handle] = std::move(all);
                            to.target->Post(to.message, static_cast<std::uintptr_t>(handle), result);
                          });
    pending[handle] = {&target, message};
    return handle;
  }

  int Cancel(int handle) override { return pending.erase(handle) ? 0 : kErrAlready; }

  std::vector<NetAddress> TakeAddresses(int handle) override {
    auto it = delivered.find(handle);
    if (it == delivered.end()) return {};
    std::vector<NetAddress> all = std::move(it->second);
    delivered.erase(it);
    return all;
  }

  int Running() const override { return running; }

private:
  // Counts the callbacks the resolver holds: one per lookup until Qt lets go of it.
  struct HeldCount {
    explicit HeldCount(int& count) : count(count) { ++count; }
    ~HeldCount() { --count; }
    int& count;
  };
  struct Pending {
    QPointer<MessageTarget> target;
    unsigned message = 0;
  };

  QObject context;
  int nextHandle = 1;
  int running = 0;
  std::map<int, Pending> pending;
  std::map<int, std::vector<NetAddress>> delivered;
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
  // Its callers keep IPv4 addresses only.
  if (LookupError(result) == 0 && address == 0) return kErrNoData;
  return LookupError(result);
}

}  // namespace platform
