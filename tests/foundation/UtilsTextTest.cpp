/*
 * Pins down the small helpers that turn keys, addresses and mailboxes into text, find words,
 * report the host system and free disk space, and read the selection of a list. Several tests are
 * tables of inputs with the exact result for each. The list tests feed GetListSelection from
 * FakeList under a scripted UI: message boxes are recorded in ui.host.asked instead of being
 * shown, and the warning test queues its answer before the call.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstring>
#include <string>

#include "foundation/ListSelection.h"
#include "foundation/Utils.h"
#include "platform/ScriptedUiHost.h"
#include "platform/SystemInfo.h"

namespace {

// Keys print as eight upper-case hex digits, padded with zeros. Addresses keep their first number
// in the lowest byte: 0x0100007F is read as 7F, 00, 00, 01, so 127.0.0.1.
TEST(UtilsText, KeysAndAddresses) {
  EXPECT_EQ(FormatKey(0x40000000u), "40000000");
  EXPECT_EQ(FormatKey(0xABCDEFu), "00ABCDEF");
  EXPECT_EQ(FormatKey(0x80000001u), "80000001");
  EXPECT_EQ(FormatAddress(0x0100007Fu), "127.0.0.1");
  EXPECT_EQ(FormatAddress(0xFFFEFDFCu), "252.253.254.255");

  struct Case {
    const char* text;
    std::uint32_t packed;
  };
  const Case cases[] = {
      {"127.0.0.1", 0x0100007Fu}, {"10.1.2.3 trailing", 0x0302010Au},
      {" 1. 2. 3. 4", 0x04030201u},  // numbers may have blanks before them
      {"300.1.1.1", 0x0101012Cu},    // each number taken modulo 256
      {"1.2.3", 0xFFFFFFFFu},        {"1.2.3.", 0xFFFFFFFFu},
      {"", 0xFFFFFFFFu},             {"a.b.c.d", 0xFFFFFFFFu},
      {"1,2,3,4", 0xFFFFFFFFu}};
  for (const Case& c : cases) EXPECT_EQ(ParseAddress(c.text), c.packed) << c.text;
  EXPECT_EQ(ParseAddress(FormatAddress(0x12345678u)), 0x12345678u);
}

TEST(UtilsText, BuildMailbox) {
  struct Case {
    const char* address;
    const char* name;
    int form;
    const char* expected;
  };
  // Only forms 1 to 3 use the name; other forms, or an empty name, give the bare address. Form 2
  // puts a backslash before quotes and backslashes inside the name. Line breaks are dropped from
  // both inputs, so neither can begin a new header line.
  const Case cases[] = {
      {"jo@example.org", "Jo Doe", 1, "Jo Doe <jo@example.org>"},
      {"jo@example.org", "Jo Doe", 2, "\"Jo Doe\" <jo@example.org>"},
      {"jo@example.org", "Jo Doe", 3, "jo@example.org (Jo Doe)"},
      {"jo@example.org", "", 2, "jo@example.org"},
      {"jo@example.org", "", 1, "jo@example.org"},
      {"jo@example.org", "Jo Doe", 0, "jo@example.org"},
      {"jo@example.org", "Jo Doe", 4, "jo@example.org"},
      {"jo@example.org", "Jo \"JD\" Doe\\", 2, "\"Jo \\\"JD\\\" Doe\\\\\" <jo@example.org>"},
      {"jo@example.org\r\nBcc: x@y", "Jo\r\nX-Evil: 1", 1, "JoX-Evil: 1 <jo@example.orgBcc: x@y>"},
  };
  for (const Case& c : cases) {
    // The old contents must be replaced, not appended to; the returned text and the string passed
    // in are both compared.
    std::string out = "old contents";
    EXPECT_EQ(BuildMailbox(out, c.address, c.name, c.form), c.expected) << c.name << " form " << c.form;
    EXPECT_EQ(out, c.expected);
  }
}

TEST(UtilsText, NextWord) {
  struct Case {
    const char* text;
    std::size_t offset;  // where the next word starts
  };
  // The current word is skipped first, then the blanks after it: "abc \t  def ghi" gives 3 + 4 =
  // 7. Text that starts with blanks has no word to skip, and without a next word the result is the
  // end of the text.
  const Case cases[] = {{"abc def", 4}, {"abc \t  def ghi", 7}, {"abc", 3}, {"", 0},
                        {"  abc", 2},   {"abc\tdef", 4},       {"abc   ", 6}};
  for (const Case& c : cases) EXPECT_EQ(NextWord(c.text) - c.text, static_cast<long>(c.offset)) << c.text;
  char editable[] = "one two";
  EXPECT_EQ(NextWord(editable), editable + 4);
}

TEST(UtilsText, HostSystemNameIsThisSystemsShortName) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_STREQ(HostSystemName(), u.sysname);
  // On plain pointers this compares the address, not the letters, so both calls must return the
  // same storage.
  EXPECT_EQ(HostSystemName(), HostSystemName());  // determined once
  EXPECT_TRUE(HostAllowsLongFileNames());
}

TEST(UtilsText, FreeDiskSpaceOfTheDataDirectoryAndUnknownDrives) {
  std::int64_t c = FreeDiskSpace(3);
  std::int64_t direct = platform::FreeSpaceAt(".");
  // A failed direct measurement would make the comparison below meaningless, so it ends the test
  // here.
  ASSERT_GT(direct, 0);
  // The same file system, give or take what other processes write meanwhile.
  EXPECT_NEAR(static_cast<double>(c), static_cast<double>(direct), 64.0 * 1024 * 1024);
  for (int drive : {0, 1, 2, 8, 26, 127, -1}) EXPECT_EQ(FreeDiskSpace(drive), 1) << drive;
}

// A list with a fixed selection; `changing` makes the rows disagree with the count.
class FakeList : public SelectableList {
public:
  std::vector<int> selected;
  bool changing = false;
  int SelectedCount() const override { return static_cast<int>(selected.size()); }
  std::vector<int> SelectedRows() const override {
    std::vector<int> rows = selected;
    // The extra row makes SelectedRows one longer than SelectedCount, as if the selection had
    // changed between the two calls.
    if (changing) rows.push_back(99);
    return rows;
  }
  // The offset of 1000 keeps item data distinct from row numbers, so mixing up the two results
  // would show.
  std::intptr_t ItemData(int row) const override { return 1000 + row; }
};

TEST(GetListSelection, ReturnsTheSelectedRowsAndTheirData) {
  platform::ScopedScriptedUi ui;
  FakeList list;
  list.selected = {2, 5, 7};
  int count = -1;
  std::vector<int> indexes;
  std::vector<std::intptr_t> data;
  EXPECT_EQ(GetListSelection(&list, &count, &indexes, &data, "articles", "decode"), 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(indexes, (std::vector<int>{2, 5, 7}));
  EXPECT_EQ(data, (std::vector<std::intptr_t>{1002, 1005, 1007}));
  // Either array may be left out.
  EXPECT_EQ(GetListSelection(&list, &count, nullptr, nullptr, "articles", "decode"), 1);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(ui.host.asked.empty());
}

TEST(GetListSelection, NothingSelectedShowsWhyAndReturnsZero) {
  struct Case {
    const char* noun;
    const char* verb;
    const char* message;  // null: nothing shown, result 1
  };
  const Case cases[] = {
      {"articles", "decode", "No articles selected for decode"},
      {"groups", "", "No groups selected"},
      {"", "delete", "Nothing selected for delete"},
      {"", "", "Nothing selected"},
      {nullptr, "delete", nullptr},
      {"groups", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    platform::ScopedScriptedUi ui;
    FakeList list;
    int count = -1;
    // Starts filled, to prove that an empty selection also clears what the caller had in the
    // vector.
    std::vector<int> indexes = {4};
    int result = GetListSelection(&list, &count, &indexes, nullptr, c.noun, c.verb);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(indexes.empty());
    if (c.message) {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(ui.host.asked.size(), 1u);
      EXPECT_EQ(ui.host.asked[0].text, c.message);
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(ui.host.asked.empty());
    }
  }
}

TEST(GetListSelection, MissingArgumentsAndAChangingSelectionAreWarnings) {
  struct Case {
    bool haveList;
    bool haveCount;
    bool changing;
    const char* panic;
  };
  const Case cases[] = {{false, true, false, "Warning PANIC 9 1"},
                        {true, false, false, "Warning PANIC 9 2"},
                        {true, true, true, "Warning PANIC 9 3"}};
  for (const Case& c : cases) {
    platform::ScopedScriptedUi ui;
    // The warning box takes its answer from this queue; it must be filled before the call that
    // raises the box.
    ui.host.QueueBoxAnswer(platform::IdIgnore);
    FakeList list;
    list.selected = {1};
    list.changing = c.changing;
    int count = -1;
    EXPECT_EQ(GetListSelection(c.haveList ? &list : nullptr, c.haveCount ? &count : nullptr, nullptr,
                               nullptr, "articles", "decode"),
              0);
    ASSERT_EQ(ui.host.asked.size(), 1u);
    EXPECT_NE(ui.host.asked[0].text.find(c.panic), std::string::npos) << ui.host.asked[0].text;
  }
}

}  // namespace
