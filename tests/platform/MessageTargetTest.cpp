/*
 * Checks message delivery, the clock override and the scripted answers to message boxes, each
 * without a real user interface. Posted messages wait until PumpMessages runs, and Recorder notes
 * them in order. The clock and the box answers replace process-wide behaviour, so each test gives
 * them back at its end.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "platform/ScriptedUiHost.h"

namespace {

class Recorder : public platform::MessageTarget {
public:
  std::vector<std::tuple<unsigned, std::uintptr_t, std::intptr_t>> got;

protected:
  void OnMessage(unsigned m, std::uintptr_t w, std::intptr_t l) override {
    got.emplace_back(m, w, l);
    // The size limit ends the chain: the third message posts a fourth, and the fourth posts
    // nothing.
    if (m == 1 && got.size() < 4) Post(1, w + 1, l);  // posting from a handler queues behind the rest
  }
};

TEST(MessageTarget, DeliversPostedMessagesInOrderFromTheLoop) {
  Recorder r;
  r.Post(1234, 7, -3);
  r.Post(2101);
  r.Post(1, 0, 0);
  EXPECT_TRUE(r.got.empty());  // nothing is delivered synchronously
  for (int i = 0; i < 5; ++i) platform::PumpMessages();
  ASSERT_EQ(r.got.size(), 4u);
  EXPECT_EQ(r.got[0], std::make_tuple(1234u, std::uintptr_t{7}, std::intptr_t{-3}));
  EXPECT_EQ(std::get<0>(r.got[1]), 2101u);
  // The handler's own post, with w raised from 0 to 1.
  EXPECT_EQ(std::get<1>(r.got[3]), 1u);
}

TEST(Clock, TestsCanFixNow) {
  platform::SetNowForTest(1000000000);
  EXPECT_EQ(platform::Now(), 1000000000);
  platform::ClearNowForTest();
  EXPECT_GT(platform::Now(), 1700000000);
}

TEST(ScriptedUiHost, AnswersFromQueueThenDefaultAndRecords) {
  platform::ScopedScriptedUi ui;
  ui.host.QueueBoxAnswer(platform::IdNo);
  EXPECT_EQ(platform::ShowMessage("first?", "Q", platform::Buttons::YesNo), platform::IdNo);
  // The queue held one answer, so this box gets the default.
  EXPECT_EQ(platform::ShowMessage("second?", "Q", platform::Buttons::YesNo), platform::IdYes);
  ASSERT_EQ(ui.host.asked.size(), 2u);
  EXPECT_EQ(ui.host.asked[0].text, "first?");
  EXPECT_EQ(ui.host.asked[1].answer, platform::IdYes);
}

}  // namespace
