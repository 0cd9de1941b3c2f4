// The system resolver's lookups: what a cancelled lookup or a lookup whose
// target went away still holds once the resolver is done with it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/AsyncSocket.h"
#include "platform/HostLookup.h"
#include "platform/MessageTarget.h"
#include "tests/support/ScriptedPeer.h"

namespace {

class LookupSink : public platform::MessageTarget {
public:
  std::vector<std::uintptr_t> handles;

protected:
  void OnMessage(unsigned, std::uintptr_t wparam, std::intptr_t) override { handles.push_back(wparam); }
};

TEST(HostLookup, CancelledLookupsAndGoneTargetsLetGoOfTheirCallbacks) {
  platform::HostLookup& lookups = platform::Lookups();
  ASSERT_EQ(lookups.Running(), 0);
  LookupSink sink;
  auto gone = std::make_unique<LookupSink>();
  std::vector<int> cancelled;
  for (int i = 0; i < 8; ++i) cancelled.push_back(lookups.Start("localhost", sink, 1136));
  const int orphan = lookups.Start("localhost", *gone, 1136);
  const int wanted = lookups.Start("localhost", sink, 1136);
  ASSERT_GT(orphan, 0);
  ASSERT_GT(wanted, 0);
  EXPECT_EQ(lookups.Running(), 10);
  for (int handle : cancelled) EXPECT_EQ(lookups.Cancel(handle), 0);
  gone.reset();
  // Every callback is given back once the resolver ends each lookup; one
  // that is kept (an aborted lookup's) holds the count above zero.
  ASSERT_TRUE(testpeers::RunUntil([&] { return lookups.Running() == 0; }));
  platform::PumpMessages();  // a message posted on the way would arrive now
  ASSERT_EQ(sink.handles.size(), 1u);
  EXPECT_EQ(sink.handles[0], static_cast<std::uintptr_t>(wanted));
  EXPECT_EQ(lookups.Cancel(orphan), platform::kErrAlready);
}

}  // namespace
