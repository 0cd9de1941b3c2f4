/*
 * Checks which work-file number is handed out next when FILES already holds numbered files at or
 * beyond the stored counter. The fixture creates that directory and a CConfig pointing at it; the
 * tests then plant small files, set NextFileNumber and compare the number they get.
 * FileNumbersInUse is asked directly in one test, while the others reach it through CConfig. The
 * last test is about time: a listing of the directory is reused between hand-outs, and the cases
 * show what makes it be read again.
 */
#include <QDir>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/FileNumbersInUse.h"
#include "platform/Clock.h"
#include "tests/foundation/ConfigFixture.h"

namespace {

class FileNumbers : public ConfigDirTest {
protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    ASSERT_TRUE(QDir().mkpath("FILES"));
    config = std::make_unique<CConfig>();
    std::strcpy(config->Record().FilesDir, "FILES");
  }
  void TearDown() override {
    // The CConfig is released before the base fixture is taken down, the reverse of the order in
    // SetUp.
    config.reset();
    ConfigDirTest::TearDown();
  }
  static void Make(const char* name) { WriteAll(QString("FILES/") + name, "x"); }
  static void Make(long number) {
    WriteAll(QString::fromStdString(LocalPath(MakeNumberedFileName("FILES", number, "TXT", 'F'))), "x");
  }

  std::unique_ptr<CConfig> config;
};

TEST_F(FileNumbers, ATransferNumberSkipsEveryWorkFileAtTheCounter) {
  struct Case {
    std::vector<const char*> present;
    long counter;
    long expected;
  };
  const std::vector<Case> cases = {
      {{"F0000010.TXT"}, 10, 11},
      {{"F0000010.TMP"}, 10, 11},
      {{"F0000010.PST"}, 10, 11},
      {{"F0000010.OUT"}, 10, 11},
      {{"F0000010.LOG"}, 10, 11},
      {{"F0000010.DRF"}, 10, 11},
      {{"f0000010.txt"}, 10, 11},
      // A run of numbers in use, each by another kind of file.
      {{"F0000010.TXT", "F0000011.PST", "F0000012.DRF", "F0000014.LOG"}, 10, 13},
      // Numbers past seven digits keep their digits.
      {{"F12345678.TXT"}, 12345678, 12345679},
      // Names that hold no work-file number take nothing.
      {{"F0000010.DAT", "X0000010.TXT", "F000010.TXT", "F0000010.TXT.BAK", "F0000010"}, 10, 10},
      // Files below the counter do not matter.
      {{"F0000009.TXT"}, 10, 10},
  };
  // Both the lister and the CConfig are new for each case, and FILES is emptied first. In the run
  // of four files the counter 10 moves over 10, 11 and 12 and stops at the gap 13, so 14 is not
  // reached.
  for (const Case& c : cases) {
    ASSERT_TRUE(QDir("FILES").removeRecursively() && QDir().mkpath("FILES"));
    for (const char* name : c.present) Make(name);
    FileNumbersInUse numbers;
    EXPECT_EQ(numbers.FirstFree("FILES", c.counter), c.expected) << c.present.front();
    CConfig fresh;
    std::strcpy(fresh.Record().FilesDir, "FILES");
    fresh.Record().NextFileNumber = static_cast<std::int32_t>(c.counter);
    EXPECT_EQ(fresh.AllocateFileNumberUnsaved(), c.expected) << c.present.front();
    // The counter ends one past the number given, not one past its old value: with 10 to 12 in use
    // it goes from 10 to 14.
    EXPECT_EQ(fresh.Record().NextFileNumber, c.expected + 1) << c.present.front();
  }
}

TEST_F(FileNumbers, ACounterGoneBackSkipsTheFilesItHandedOutBefore) {
  Make("F0000003.TXT");
  Make("F0000004.PST");
  config->Record().NextFileNumber = 10;
  EXPECT_EQ(config->AllocateFileNumberUnsaved(), 10);
  // CONFIGS.DAT restored from its backup.
  config->Record().NextFileNumber = 3;
  // Files 3 and 4 exist, so the counter skips to 5. Number 10 was handed out, but no file was made
  // for it.
  EXPECT_EQ(config->AllocateFileNumberUnsaved(), 5);
  EXPECT_EQ(config->AllocateFileNumberUnsaved(), 6);
}

TEST_F(FileNumbers, AFileAnotherRunMadeIsSeenSoon) {
  config->Record().NextFileNumber = 1;
  EXPECT_EQ(config->AllocateFileNumberUnsaved(), 1);
  // Another run's post and log file, made after the listing was read.
  Make("F0000002.PST");
  Make("F0000003.LOG");
  // Numbers taken outside transfers look the names up themselves.
  EXPECT_EQ(config->AllocateFileNumber(), 4);

  struct Case {
    const char* why;
    std::function<void(CConfig&)> passing;
  };
  const std::vector<Case> cases = {
      {"the listing's age", [](CConfig&) { platform::SetNowForTest(kNow + FileNumbersInUse::kAgeSeconds); }},
      {"the clock set back", [](CConfig&) { platform::SetNowForTest(kNow - 60); }},
      {"the hand-outs since it was read",
       [](CConfig& run) {
         // With the allocation made before this loop, the total comes to kHandOuts, taking the
         // numbers from next to later - 1. The allocation that follows is the first that needs a
         // new listing.
         for (int i = 1; i < FileNumbersInUse::kHandOuts; ++i) run.AllocateFileNumberUnsaved();
       }},
  };
  long next = 100;
  for (const Case& c : cases) {
    // The case before may have moved the clock, so it is set back before this case's listing is
    // read.
    platform::SetNowForTest(kNow);
    CConfig run;
    std::strcpy(run.Record().FilesDir, "FILES");
    run.Record().NextFileNumber = static_cast<std::int32_t>(next);
    EXPECT_EQ(run.AllocateFileNumberUnsaved(), next);
    // Past the numbers the hand-outs below take.
    const long later = next + FileNumbersInUse::kHandOuts;
    // Made after the listing was read: a stale listing would hand out this very number instead of
    // the one after it.
    Make(later);
    c.passing(run);
    run.Record().NextFileNumber = static_cast<std::int32_t>(later);
    EXPECT_EQ(run.AllocateFileNumberUnsaved(), later + 1) << c.why;
    next = later + 100;
  }
}

}  // namespace
