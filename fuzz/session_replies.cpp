// What a news server or a SOCKS proxy answers, as one session takes it: the
// first byte chooses a direct connection or a SOCKS5 (with or without a
// login) or SOCKS4 proxy; the rest is everything the peer sends before it
// closes: the proxy's replies, the greeting, and the answers to "GROUP" and
// "XOVER" that the session asks once greeted. Whatever comes, the session
// ends once the peer has closed, and an accepted GROUP answer is sane.
#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/NntpSession.h"
#include "comm/NntpTasks.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FatalPanicAborts.h"
#include "fuzz/FuzzEnvironment.h"
#include "fuzz/FuzzInput.h"
#include "platform/MessageTarget.h"
#include "servers/ProxyModes.h"
#include "tests/support/ScriptedPeer.h"

namespace {

constexpr unsigned kOwnerMessage = 1234;

// The session's owner: keeps the notifications and asks what a header
// fetch asks once greeted.
class Owner : public platform::MessageTarget {
public:
  NNTPSession* session = nullptr;
  std::vector<int> codes;
  bool ended = false;
  int commands = 0;

protected:
  void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t) override {
    if (message != kOwnerMessage) return;
    int code = static_cast<int>(wparam);
    codes.push_back(code);
    if (!session) return;
    switch (code) {
      case kNoteClosed:
      case kNoteProxyFailed:
        ended = true;
        break;
      case kNoteGreeting:
        session->SendCommand("GROUP alt.fuzz");
        break;
      case kNoteResponse:
        Answered();
        break;
      case kNoteBodyLine:
        session->ContinueLines();
        break;
      default:
        break;
    }
  }

private:
  void Answered() {
    ++commands;
    if (commands == 1) {
      GroupNumbers numbers;
      std::string reason;
      if (ParseGroupAnswer(session->Line(), numbers, reason) && numbers.count > 0)
        FUZZ_CHECK(numbers.first >= 1 && numbers.first <= numbers.last);
      session->SendCommand("XOVER 1-10");
    } else if (commands == 2 && session->ResponseCode() == 224) {
      session->ReceiveLines();
    }
  }
};

// Every input is a real loopback connection, and one that the session ends
// itself stays in TIME_WAIT for a minute: at most a hundred inputs a second
// keep those few on a machine that others share.
void Pace() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last;
  const auto next = last + std::chrono::milliseconds(10);
  if (Clock::now() < next) std::this_thread::sleep_until(next);
  last = Clock::now();
}

// One listening peer serves many inputs, each its own connection and
// script: a fresh listener per input would leave a port in TIME_WAIT each
// time and soon use up the machine's ports. It is renewed now and then so
// the connections it keeps do not pile up.
testpeers::ScriptedPeer& PeerFor(const QByteArray& replies) {
  static std::unique_ptr<testpeers::ScriptedPeer> peer;
  static int used = 0;
  if (!peer || ++used > 1000) {
    peer.reset();
    peer = std::make_unique<testpeers::ScriptedPeer>();
    used = 1;
  }
  peer->AddScript({testpeers::Send(replies), testpeers::Close()});
  return *peer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzEnvironment env;
  FuzzInput in(data, size);
  const int route = in.Byte() % 4;
  QByteArray replies(in.Rest().data(), static_cast<qsizetype>(in.Rest().size()));

  Pace();
  testpeers::ScriptedPeer& peer = PeerFor(replies);
  Owner owner;
  NNTPSession session(&owner, kOwnerMessage, false, 1);
  session.SetTimeouts(5, -1, 5, 5, 5, 0);
  // The construction's own notification comes first.
  testpeers::RunUntil([&] { return !owner.codes.empty(); }, 2000);
  owner.codes.clear();
  owner.session = &session;
  const std::string peerAddress = "127.0.0.1:" + std::to_string(peer.Port());
  int started;
  if (route == 0) {
    started = session.Connect(peerAddress.c_str(), -1);
  } else {
    session.SetProxy(route == 3 ? kProxySocks4 : kProxySocks5, "127.0.0.1", peer.Port(),
                     route == 2 ? "user" : "", route == 2 ? "secret" : "");
    started = session.Connect("127.0.0.1:119", 0x7F000001);
  }
  FUZZ_CHECK(started == 0);
  // The peer closes after its bytes: the session must see the end.
  FUZZ_CHECK(testpeers::RunUntil([&] { return owner.ended; }, 5000));
  owner.session = nullptr;
  return 0;
}
