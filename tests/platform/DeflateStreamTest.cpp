// Both directions of a COMPRESS DEFLATE stream, fed the way the socket feeds
// it: received bytes fill whatever room the input offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/DeflateStream.h"

namespace {

std::string OverviewText(std::size_t bytes) {
  std::string text;
  for (int n = 1; text.size() < bytes; ++n)
    text += std::to_string(1000000 + n) + "\tholiday pictures part " + std::to_string(n % 977) + " yEnc (" +
            std::to_string(n % 40 + 1) + "/88)\tposter" + std::to_string(n % 131) + "@example.com\t<part" +
            std::to_string(n * 7919 % 100000) + "@news.example.com>\r\n";
  return text;
}

struct FeedCase {
  const char* name;
  std::size_t wirePiece;  // at most this many received bytes at a time; 0: as much as there is room for
  int outputSize;         // what one Inflate may make
};

TEST(DeflateStream, WhatIsSentComesBackWhateverTheReceivesAndTheOutputBuffer) {
  const std::string sent = OverviewText(3u << 20);
  platform::DeflateStream sender;
  ASSERT_TRUE(sender.Begin());
  std::string wire;
  for (std::size_t at = 0; at < sent.size(); at += 16384)
    ASSERT_TRUE(sender.Compress(sent.data() + at, static_cast<int>(std::min<std::size_t>(16384, sent.size() - at)), wire));
  EXPECT_EQ(sender.WireOut(), static_cast<long long>(wire.size()));

  const FeedCase cases[] = {
      // The input filled to its end and then all inflated: its room must come back.
      {"input filled whole, large output", 0, 8 << 20},
      {"input filled whole, small output", 0, 8192},
      {"small receives", 1000, 256 * 1024},
  };
  for (const FeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeflateStream receiver;
    ASSERT_TRUE(receiver.Begin());
    std::string out(static_cast<std::size_t>(c.outputSize), '\0');
    std::string got;
    std::size_t fed = 0;
    while (got.size() < sent.size()) {
      const int made = receiver.Inflate(out.data(), c.outputSize);
      ASSERT_GE(made, 0);
      if (made > 0) {
        got.append(out.data(), static_cast<std::size_t>(made));
        continue;
      }
      ASSERT_LT(fed, wire.size()) << "inflated " << got.size() << " of " << sent.size();
      ASSERT_GT(receiver.Room(), 0) << "the input offers no room after " << fed << " bytes";
      std::size_t take = std::min(static_cast<std::size_t>(receiver.Room()), wire.size() - fed);
      if (c.wirePiece) take = std::min(take, c.wirePiece);
      std::copy_n(wire.data() + fed, take, receiver.Input());
      receiver.Taken(static_cast<int>(take));
      fed += take;
    }
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(receiver.WireIn(), static_cast<long long>(wire.size()));
  }
}

}  // namespace
