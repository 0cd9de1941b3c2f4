/*
 * Checks that settings travel from the configuration and the group table into the kill filters and
 * the article store. The fixture installs a configuration, then a group table with group 5. Tests
 * change the records, store them, and read the outcome through ReadFilterSettings or through a
 * store opened on a prepared article file. Settings must be in place before the store is made, as
 * its loading already applies the expiry limits.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ArticleFixture.h"
#include "articles/ArticleEnvironment.h"
#include "articles/Articles.h"
#include "articles/KillFile.h"
#include "foundation/Config.h"
#include "servers/GroupTable.h"

namespace {

using namespace articletest;

// The settings the store and the filters read from the configuration and
// the group table.
class ArticleSettingsTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    config = std::make_unique<CConfig>();
    SetTheConfig(config.get());
    groups = std::make_unique<CGroups>();
    ASSERT_EQ(groups->SubscribeFromList(5, "alt.settings", "", true), 1);
  }
  // Takes things down in reverse: the group table first, then the global pointer, and last the
  // configuration that pointer refers to.
  void TearDown() override {
    groups.reset();
    SetTheConfig(nullptr);
    config.reset();
    TempDirTest::TearDown();
  }
  std::unique_ptr<CConfig> config;
  std::unique_ptr<CGroups> groups;
};

TEST_F(ArticleSettingsTest, FiltersComeFromTheConfigurationAndTheGroup) {
  CONFIG& c = config->Record();
  c.CrosspostLimit1 = 10;
  c.CrosspostLimit2 = 4;
  // One kill switch goes on and the other off, so mixing up the two limits would show: 10 kills,
  // while 4 is read but does not.
  c.CommFlags = (c.CommFlags | kCommKillCrosspost1) & ~kCommKillCrosspost2;
  // A copy is edited here; the changes reach the table only through StoreGroup.
  GROUP g = *groups->FindGroup(5);
  g.GroupFlags |= kGroupOwnPostSize | kGroupOwnSpew | kGroupKillMinLines | kGroupKillSpew2;
  g.MaxLines = 9000;
  g.MinLines = 3;
  // The group record counts its spew rows from 1 and the filter settings from 0, so SpewParts2
  // arrives in spewParts[1].
  g.SpewParts2 = 30;
  g.SpewLines2 = 100;
  ASSERT_EQ(groups->StoreGroup(g), 0);
  KillFilterSettings s = ReadFilterSettings(5);
  EXPECT_EQ(s.crosspostLimitA, 10);
  EXPECT_TRUE(s.killA);
  EXPECT_EQ(s.crosspostLimitB, 4);
  EXPECT_FALSE(s.killB);
  EXPECT_EQ(s.maxLines, 9000);
  EXPECT_FALSE(s.killMax);
  EXPECT_EQ(s.minLines, 3);
  EXPECT_TRUE(s.killMin);
  EXPECT_EQ(s.spewParts[1], 30);
  EXPECT_EQ(s.spewLines[1], 100);
  EXPECT_TRUE(s.spewKill[1]);
  EXPECT_FALSE(s.spewKill[0]);
  // A group without its own rules takes the default record's.
  ASSERT_EQ(groups->SubscribeFromList(6, "alt.other", "", true), 1);
  EXPECT_EQ(ReadFilterSettings(6).maxLines, groups->FindGroup(0)->MaxLines);
}

TEST_F(ArticleSettingsTest, TheStoreTakesTheGroupsExpiryAndRunStamp) {
  const std::uint32_t now = static_cast<std::uint32_t>(kNow), day = 86400;
  GROUP g = *groups->FindGroup(5);
  g.GroupFlags |= kGroupOwnExpiry | kGroupOwnDecode | kGroupAutoDecode;
  g.ExpireDeletedDays = 6;
  g.ExpireUnreadDays = 4;
  g.ExpireReadDays = 0;
  ASSERT_EQ(groups->StoreGroup(g), 0);
  // Ages of 1, 5 and 7 days against limits of 4 for unread and 6 for deleted articles. Article 1
  // is dropped, article 2 is flagged as deleted but keeps its node, and article 3 stays as it is.
  WriteRawArticleFile(Files("X0000005.DAT"), 259, HDR_SORTED, config->Record().StartTime,
                      {{3, 0, 0, now - 1 * day, "new@x", "", "s", "f"},
                       {2, 0, 0, now - 5 * day, "old@x", "", "s", "f"},
                       {1, ART_DELETED, 0, now - 7 * day, "gone@x", "", "s", "f"}});
  Articles store(5);
  store.RunToIdle();
  EXPECT_TRUE(store.AutoDecode());
  EXPECT_EQ(store.Index().NodeCount(), 2u) << "deleted seven days ago, the limit is six";
  EXPECT_TRUE(store.FindNode(2)->art.flags & ART_DELETED) << "unread for five days, the limit is four";
  EXPECT_FALSE(store.FindNode(3)->art.flags & ART_DELETED);
  EXPECT_EQ(store.Index().header.stamp, config->Record().StartTime);
}

TEST_F(ArticleSettingsTest, ACrosspostedHeaderIsKilledOnImport) {
  config->Record().CrosspostLimit1 = 10;
  config->Record().CommFlags |= kCommKillCrosspost1;
  const std::string files = config->FilesDirectory();
  // Declared before the store that gets its address, so it is destroyed after that store.
  CKillFile kill(&files);
  Articles store(5, &kill);
  store.RunToIdle();
  std::string xref = "\tXref: news";
  // Twelve groups, g0 to g11, exceed the limit of 10. The second article names two groups and is
  // the one that remains.
  for (int i = 0; i < 12; ++i) xref += " g" + std::to_string(i) + ":1";
  WriteAll(MakeNumberedFileName(files, 42, "TMP", 'F'),
           "1\tcrossposted\tf\t14 Nov 2023 22:13:20 GMT\t<c@x>\t\t1\t2" + xref +
               "\n2\tlocal\tf\t14 Nov 2023 22:13:20 GMT\t<l@x>\t\t1\t2\tXref: news g1:1 g2:2\n");
  store.ImportOverview(0x40000000, 42, 1, 2);
  store.RunToIdle();
  EXPECT_EQ(store.Index().NodeCount(), 1u);
  EXPECT_EQ(std::string(MessageIdOf(*store.Index().Node(store.Index().Head()))), "l@x");
}

}  // namespace
