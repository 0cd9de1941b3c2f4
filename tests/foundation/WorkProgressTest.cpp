#include <gtest/gtest.h>

#include "foundation/WorkProgress.h"

namespace {

TEST(WorkProgress, ATicketShowsItsWorkTellsOfRealMovesAndEndsWithItsOwner) {
  int told = 0;
  const int listener = AddWorkListener([&] { ++told; });
  {
    WorkTicket decode("Decoding misc.test", 2000);
    ASSERT_EQ(CurrentWork().size(), 1u);
    EXPECT_EQ(CurrentWork()[0].what, "Decoding misc.test");
    EXPECT_EQ(told, 1);
    decode.Report(1);  // below a thousandth: nothing to redraw
    EXPECT_EQ(told, 1);
    EXPECT_EQ(CurrentWork()[0].done, 1);
    decode.Report(1000);
    EXPECT_EQ(told, 2);
    // Handed on, the work stays listed once and ends with its new owner.
    WorkTicket moved = std::move(decode);
    EXPECT_FALSE(decode.Active());
    EXPECT_EQ(CurrentWork().size(), 1u);
    WorkTicket second("Importing headers of alt.test", 0);
    EXPECT_EQ(CurrentWork().size(), 2u);
    second = WorkTicket();
    EXPECT_EQ(CurrentWork().size(), 1u);
  }
  EXPECT_TRUE(CurrentWork().empty());
  RemoveWorkListener(listener);
}

}  // namespace
