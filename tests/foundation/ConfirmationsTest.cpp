/*
 * Checks the confirmation questions from their table through the dialog and the remembered answers
 * to the page that edits them. Ask first looks for an answer in the current configuration; without
 * one it shows a dialog built from the code's button set, and a ticked box stores the answer in
 * the record and saves it. The scripted host stands in for the user: replies are queued before a
 * question, shown dialogs collect in its list, and an empty queue gives the default button. The
 * page works on its own selections until Store writes them to the slots and the posting flags.
 */
#include <memory>
#include <set>
#include <vector>

#include "foundation/Confirmations.h"
#include "foundation/Config.h"
#include "tests/foundation/ConfigFixture.h"

namespace {

// ---------------------------------------------------------------- the table

TEST(ConfirmTable, EntriesKeepTheirTextsAndOrder) {
  // A null text means that the entry has none, which is different from an empty one.
  struct Case {
    int code;
    const char* title;
    const char* question;
    const char* list;
  };
  const std::vector<Case> cases = {
      {0x250001, "Disconnect", "Do you want to exit Quorvel?", "Exit Quorvel"},
      {0x20008, nullptr, "Do you want to go online now?", "Go online automatically"},
      {0x20011, "You should TEST the server to verify you can use it", "Do you want to TEST it now?",
       "Test server added to list"},
      {0x20015, nullptr, nullptr, "Test reserve server added to list"},
      {0x410023, nullptr, "You must configure a \"From:\"", nullptr},
      {0x20032, "Do you want to cancel post", nullptr, "Cancel post from newsgroup"},
      {0x41003F, nullptr, "You may not cancel someone else's post", nullptr},
      {0x4006C, "Please correct the syntax error in message header", "Press \"Cancel\" to accept line as-is",
       "Syntax error in header line of new post"},
      {0x30074, "You are posting to more than 6 newsgroups.", "Wouldn't you like to set a \"Followup-To:\" header?",
       "Set followup for excessive crosspost"},
      {0x410093, nullptr, "\"All Selected\" is not a valid \"Kill Criteria\" for a Kill/Watch Rule", nullptr},
      {0x4400B3, nullptr, "You must configure the \"EMail Address:\" and \"SMTP Server\"", nullptr},
      {0x810002, nullptr, "The disk is full", nullptr},
  };
  for (const auto& k : cases) {
    const ConfirmEntry* e = FindConfirmEntry(k.code);
    ASSERT_NE(e, nullptr) << std::hex << k.code;
    // Null is shown as "-", because a std::string must not be built from a null pointer and an
    // empty text has to remain distinguishable.
    EXPECT_EQ(e->title ? std::string(e->title) : "-", k.title ? std::string(k.title) : "-") << std::hex << k.code;
    EXPECT_EQ(e->question ? std::string(e->question) : "-", k.question ? std::string(k.question) : "-");
    EXPECT_EQ(e->listText ? std::string(e->listText) : "-", k.list ? std::string(k.list) : "-");
  }
  const auto& table = ConfirmTable();
  EXPECT_EQ(table.front().code, 0xF0000);
  EXPECT_STREQ(table.front().listText, "\tAsk\tYes\tNo\tCancel\tAction");
  EXPECT_EQ(table[1].code, 0x250001);
  EXPECT_EQ(FindConfirmEntry(0x12345), nullptr);
  // The second block of the page opens with a blank heading and the column titles.
  std::vector<const char*> headings;
  for (const auto& e : table)
    if (ConfirmButtonSetOf(e.code) == kButtonsHeading) headings.push_back(e.listText);
  ASSERT_EQ(headings.size(), 3u);
  EXPECT_STREQ(headings[1], "");
}

TEST(ConfirmTable, EverySilenceableEntryHasASlotOfItsOwn) {
  // The slot is chosen by the low byte alone, so two listed codes such as 0x20030 and 0x30030
  // would overwrite each other's answer. Headings store no answer and are left out.
  std::set<int> used;
  for (const auto& e : ConfirmTable()) {
    if (!IsListedConfirmation(e.code) || ConfirmButtonSetOf(e.code) == kButtonsHeading) continue;
    EXPECT_TRUE(used.insert(e.code & 0xFF).second) << std::hex << e.code;
    EXPECT_NE(e.listText, nullptr) << std::hex << e.code;
  }
}

// ---------------------------------------------------------------- the dialog

TEST(ConfirmDialog, ButtonSetsGiveButtonsDefaultsAndEscape) {
  // The default index counts within the buttons and applies while Yes is not preferred; escape is
  // the result for closing the dialog without a button.
  struct Case {
    int code;
    std::vector<std::pair<std::string, int>> buttons;
    int defaultIndex;
    int escape;
    const char* check;
  };
  // The digit above the low four picks the buttons: 1 Ok, 2 and 5 Yes/No, 3 Yes/No/Cancel, 4
  // Ok/Cancel. The bit 0x400000 removes the tick box, as in 0x410012. The special code 0x810003
  // departs from this and gets Yes and No despite its 1.
  const std::vector<Case> cases = {
      {0x10044, {{"&Ok", 1}}, 0, -1, "Don't tell me again"},
      {0x20030, {{"&Yes", 1}, {"&No", 0}}, 1, 0, "Don't ask me again"},
      {0x250001, {{"&Yes", 1}, {"&No", 0}}, 1, 0, "Don't ask me again"},
      {0x30045, {{"&Yes", 1}, {"&No", 0}, {"&Cancel", -1}}, 1, 0, "Don't ask me again"},
      {0x4006C, {{"&Ok", 1}, {"&Cancel", -1}}, 1, -1, "Don't ask me again"},
      {0x410012, {{"&Ok", 1}}, 0, -1, ""},
      {0x4400B3, {{"&Ok", 1}, {"&Cancel", -1}}, 1, -1, ""},
      {0x810001, {{"&Ok", 1}}, 0, -1, "Don't tell me again"},
      {0x810003, {{"&Yes", 1}, {"&No", 0}}, 1, 0, "Don't ask me again"},
  };
  for (const auto& k : cases) {
    for (bool defaultYes : {false, true}) {
      const platform::ConfirmRequest r = MakeConfirmRequest(k.code, "T", "Q", defaultYes);
      std::vector<std::pair<std::string, int>> got;
      for (const auto& b : r.buttons) got.emplace_back(b.label, b.result);
      EXPECT_EQ(got, k.buttons) << std::hex << k.code;
      // Preferring Yes moves the default to the first button, while the escape result stays the
      // same, so leaving the dialog does not turn into consent.
      EXPECT_EQ(r.defaultIndex, defaultYes ? 0 : k.defaultIndex) << std::hex << k.code;
      EXPECT_EQ(r.escapeResult, k.escape) << std::hex << k.code;
      EXPECT_EQ(r.checkText, k.check) << std::hex << k.code;
      EXPECT_EQ(r.code, k.code);
    }
  }
}

TEST(ConfirmDialog, OnlyTheAllowedAnswersAreRemembered) {
  struct Case {
    int code, result, remembered;
  };
  // 0x250001 and 0x22004C carry the bit 0x200000, which lets Yes be remembered but turns No into
  // Ask. Otherwise one ticked No would block the action from then on without a question.
  const std::vector<Case> cases = {
      {0x20030, 1, kAnswerYes},    {0x20030, 0, kAnswerNo},     {0x30045, -1, kAnswerCancel},
      {0x250001, 1, kAnswerYes},   {0x250001, 0, kAnswerAsk},   {0x22004C, 0, kAnswerAsk},
      {0x22004C, 1, kAnswerYes},   {0x4006C, -1, kAnswerCancel}, {0x10044, 1, kAnswerYes},
  };
  for (const auto& k : cases) EXPECT_EQ(AnswerToRemember(k.code, k.result), k.remembered) << std::hex << k.code;
}

// ---------------------------------------------------------------- Ask

class Confirm : public ConfigDirTest {
protected:
  // The base set-up runs first, as the CConfig constructor already reads CONFIGS.DAT. The new
  // record then becomes the current one, where CConfirm looks for answers.
  void SetUp() override {
    ConfigDirTest::SetUp();
    config = std::make_unique<CConfig>();
    SetTheConfig(config.get());
  }
  // The pointer is withdrawn before the object goes away, or the current configuration would point
  // to freed memory.
  void TearDown() override {
    SetTheConfig(nullptr);
    config.reset();
    ConfigDirTest::TearDown();
  }
  // The host's list also takes other kinds of messages, so just the confirmations are counted;
  // each comparison adds 0 or 1.
  std::size_t Shown() const {
    std::size_t n = 0;
    for (const auto& a : ui.host.asked) n += a.kind == platform::ScriptedUiHost::Asked::Confirmation;
    return n;
  }
  std::unique_ptr<CConfig> config;
};

TEST_F(Confirm, TickedYesIsNotAskedAgain) {
  ui.host.QueueConfirmReply({1, true});
  EXPECT_EQ(CConfirm::Ask(0x20030), 1);
  ASSERT_EQ(Shown(), 1u);
  EXPECT_EQ(ui.host.asked[0].text, "Delete selected articles?");
  EXPECT_EQ(ui.host.asked[0].caption, "");
  // No reply is queued for this call. A shown dialog would return the default No, 0, so the 1 can
  // come from memory alone.
  EXPECT_EQ(CConfirm::Ask(0x20030), 1);
  EXPECT_EQ(Shown(), 1u);
  CConfig reloaded;  // and it was saved
  EXPECT_EQ(reloaded.GetConfirmAnswer(0x20030), kAnswerYes);
}

TEST_F(Confirm, RememberedAnswersReturnWithoutAQuestion) {
  struct Case {
    int answer, result;
  };
  // A remembered answer is turned back into the button result: Yes into 1, No into 0 and Cancel
  // into -1.
  for (const auto& k : std::vector<Case>{{kAnswerYes, 1}, {kAnswerNo, 0}, {kAnswerCancel, -1}}) {
    config->SetConfirmAnswer(0x30075, k.answer);
    EXPECT_EQ(CConfirm::Ask(0x30075), k.result);
  }
  EXPECT_EQ(Shown(), 0u);
  config->SetConfirmAnswer(0x30075, kAnswerAsk);  // the page's way back
  CConfirm::Ask(0x30075);
  EXPECT_EQ(Shown(), 1u);
}

TEST_F(Confirm, ExitQuestionRemembersOnlyYes) {
  // The box is ticked, yet No is not stored, so the next call shows the dialog again. With the
  // third call answered from memory, two dialogs are counted.
  ui.host.QueueConfirmReply({0, true});
  EXPECT_EQ(CConfirm::Ask(0x250001), 0);
  EXPECT_EQ(config->GetConfirmAnswer(0x250001), kAnswerAsk);
  ui.host.QueueConfirmReply({1, true});
  EXPECT_EQ(CConfirm::Ask(0x250001), 1);
  EXPECT_EQ(config->GetConfirmAnswer(0x250001), kAnswerYes);
  EXPECT_EQ(CConfirm::Ask(0x250001), 1);
  EXPECT_EQ(Shown(), 2u);
}

TEST_F(Confirm, UntickedOrUnofferedBoxRemembersNothing) {
  ui.host.QueueConfirmReply({1, false});
  EXPECT_EQ(CConfirm::Ask(0x20030), 1);
  ui.host.QueueConfirmReply({1, true});  // a note that cannot be silenced
  EXPECT_EQ(CConfirm::Ask(0x410047), 1);
  EXPECT_EQ(config->GetConfirmAnswer(0x20030), kAnswerAsk);
  EXPECT_EQ(config->GetConfirmAnswer(0x410047), kAnswerAsk);
  // The length 64 is given because the bytes are zeros, at which a plain C string would end.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(config->Record().ConfirmAnswers), 64), std::string(64, '\0'));
}

TEST_F(Confirm, AnswerTheDialogDoesNotOfferIsItsEscape) {
  // The result -1 matches no button, so it becomes the escape result 0. The tick still applies,
  // and the answer stored is that No and not Cancel.
  ui.host.QueueConfirmReply({-1, true});  // Cancel is not a button of Yes/No
  EXPECT_EQ(CConfirm::Ask(0x20030), 0);
  EXPECT_EQ(config->GetConfirmAnswer(0x20030), kAnswerNo);
  ui.host.QueueConfirmReply({7, false});
  EXPECT_EQ(CConfirm::Ask(0x4006C), -1);
}

TEST_F(Confirm, DefaultActionYesMakesEnterAnswerYes) {
  // An empty queue answers with the dialog's default button.
  EXPECT_EQ(CConfirm::Ask(0x20031), 0);
  EXPECT_EQ(CConfirm::Ask(0x4006C), -1);
  // The flag changes the default button for both button sets, so the unanswered questions now
  // return 1 where they gave 0 and -1.
  config->Record().PostingFlags |= kPostDefaultYes;
  EXPECT_EQ(CConfirm::Ask(0x20031), 1);
  EXPECT_EQ(CConfirm::Ask(0x4006C), 1);
}

TEST_F(Confirm, SetTextsReplacesTheTextsOfTheNextQuestionOnly) {
  // A null argument keeps the table's text for that part. The replacement is used up by the next
  // call, which is why the second question below is back to the table's wording.
  CConfirm::SetTexts(nullptr, "Delete 12 articles?");
  CConfirm::Ask(0x20031);
  CConfirm::Ask(0x20031);
  CConfirm::SetTexts("Own title", nullptr);
  CConfirm::Ask(0x20031);
  ASSERT_EQ(Shown(), 3u);
  EXPECT_EQ(ui.host.asked[0].caption, "Article body not available");
  EXPECT_EQ(ui.host.asked[0].text, "Delete 12 articles?");
  EXPECT_EQ(ui.host.asked[1].text, "Do you want to fetch it?");
  EXPECT_EQ(ui.host.asked[2].caption, "Own title");
  EXPECT_EQ(ui.host.asked[2].text, "Do you want to fetch it?");

  // Texts set for a question answered from memory do not stray onto the next.
  config->SetConfirmAnswer(0x20030, kAnswerYes);
  // Ask has to drop the texts even when it returns early with a remembered answer; otherwise the
  // question for 0x20031 would appear with the wrong wording.
  CConfirm::SetTexts("Stray", "Stray?");
  EXPECT_EQ(CConfirm::Ask(0x20030), 1);
  CConfirm::Ask(0x20031);
  EXPECT_EQ(ui.host.asked.back().caption, "Article body not available");
}

TEST_F(Confirm, UnknownCodeShowsItsNumber) {
  // The button set is still taken from the code, here the 2 for Yes and No, so the default gives
  // 0. The number is shown in lower-case hexadecimal.
  EXPECT_EQ(CConfirm::Ask(0x2ABCD), 0);
  ASSERT_EQ(Shown(), 1u);
  EXPECT_EQ(ui.host.asked[0].caption, "undefined confirmation");
  EXPECT_EQ(ui.host.asked[0].text, "2abcd");
}

TEST_F(Confirm, SpecialCodesReadAndClearTheirFlags) {
  struct Case {
    int code;
    std::uint32_t CONFIG::*word;
    // Points to the flag word within CONFIG, so one loop can test three different words.
    std::uint32_t bit;
  };
  const std::vector<Case> cases = {
      {0x810001, &CONFIG::CommFlags, kCommPopupDcdLoss},
      {0x810002, &CONFIG::Flags, kCfgPopupDiskFull},
      {0x810003, &CONFIG::PostingFlags, kPostPromptHeaders},
  };
  for (const auto& k : cases) {
    ui.host.asked.clear();
    config->Record().*k.word &= ~k.bit;
    // A cleared bit stands for a question that is switched off, and Ask then returns 0 without
    // showing it.
    EXPECT_EQ(CConfirm::Ask(k.code), 0) << std::hex << k.code;  // switched off: not shown
    EXPECT_EQ(Shown(), 0u);
    config->Record().*k.word |= k.bit;
    // Ticking the box clears the bit, whatever the answer, and the record is saved at once, as the
    // changed state below shows.
    ui.host.QueueConfirmReply({1, true});
    EXPECT_EQ(CConfirm::Ask(k.code), 1);
    EXPECT_EQ(Shown(), 1u);
    EXPECT_EQ(config->Record().*k.word & k.bit, 0u) << std::hex << k.code;
    EXPECT_FALSE(config->IsChanged());
  }
  // The low bytes 1 to 3 would fall into byte 0 if these codes went through the two-bit slots.
  EXPECT_EQ(config->Record().ConfirmAnswers[0], 0);
}

TEST(ConfirmWithoutConfiguration, AsksAndRemembersNothing) {
  platform::ScopedScriptedUi ui;
  // With no current configuration there is nowhere to keep the tick, so the second call shows the
  // dialog again and gets the default.
  SetTheConfig(nullptr);
  ui.host.QueueConfirmReply({1, true});
  EXPECT_EQ(CConfirm::Ask(0x20030), 1);
  EXPECT_EQ(CConfirm::Ask(0x20030), 0);  // asked again, default No
  EXPECT_EQ(ui.host.asked.size(), 2u);
}

// ---------------------------------------------------------------- the page

TEST(ConfirmationsPage, ListsTheSilenceableEntriesWithTheirColumns) {
  std::uint8_t answers[64] = {};
  WriteConfirmSlot(answers, 0x30045, kAnswerCancel);
  WriteConfirmSlot(answers, 0x250001, kAnswerYes);
  ConfirmationsPage page(answers, 0);
  const auto& rows = page.Rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().code, 0xF0000);
  EXPECT_EQ(rows.front().columns, 0u);
  EXPECT_EQ(rows.front().selected, -1);
  EXPECT_EQ(rows[1].code, 0x250001);
  EXPECT_EQ(rows.back().code, 0x300B0);

  struct Case {
    int code;
    // A bit mask of the answers the row offers; zero marks a heading, which has no selection
    // either and reports -1.
    std::uint32_t columns;
    int selected;
  };
  // The columns match what can be remembered: 0x250001 offers no No, and 0x4006C has Cancel but no
  // No because its buttons are Ok and Cancel.
  const std::vector<Case> cases = {
      {0x250001, kColumnAsk | kColumnYes, kAnswerYes},
      {0x20030, kColumnAsk | kColumnYes | kColumnNo, kAnswerAsk},
      {0x30045, kColumnAsk | kColumnYes | kColumnNo | kColumnCancel, kAnswerCancel},
      {0x4006C, kColumnAsk | kColumnYes | kColumnCancel, kAnswerAsk},
      {0x10044, kColumnAsk | kColumnYes, kAnswerAsk},
  };
  for (const auto& k : cases) {
    const ConfirmationsPage::Row* row = nullptr;
    for (const auto& r : rows)
      if (r.code == k.code) row = &r;
    ASSERT_NE(row, nullptr) << std::hex << k.code;
    EXPECT_EQ(row->columns, k.columns) << std::hex << k.code;
    EXPECT_EQ(row->selected, k.selected) << std::hex << k.code;
  }
  std::size_t headings = 0;
  int previous = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(IsListedConfirmation(rows[i].code)) << std::hex << rows[i].code;
    headings += rows[i].columns == 0;
    // Rows follow the table's order.
    int at = -1;
    // Looks for the first table entry with this code after the previous match, so a code that
    // occurs more than once is not matched to its earlier place.
    for (std::size_t t = 0; t < ConfirmTable().size(); ++t)
      if (ConfirmTable()[t].code == rows[i].code && static_cast<int>(t) > previous) {
        at = static_cast<int>(t);
        break;
      }
    EXPECT_GT(at, previous) << std::hex << rows[i].code;
    previous = at;
  }
  EXPECT_EQ(headings, 3u);
}

TEST(ConfirmationsPage, SelectionsAreStoredBackThroughTheSlots) {
  std::uint8_t answers[64] = {};
  WriteConfirmSlot(answers, 0x20030, kAnswerYes);
  ConfirmationsPage page(answers, kPostIncludeText);
  EXPECT_FALSE(page.DefaultYes());
  // Gives the number of rows when the code is not listed, an index that Select refuses, as checked
  // below.
  auto rowOf = [&](int code) {
    for (std::size_t i = 0; i < page.Rows().size(); ++i)
      if (page.Rows()[i].code == code) return i;
    return page.Rows().size();
  };
  EXPECT_TRUE(page.Select(rowOf(0x20030), kAnswerAsk));
  EXPECT_TRUE(page.Select(rowOf(0x20002), kAnswerNo));
  // Select accepts just the columns a row offers and returns false for the rest, so the earlier No
  // for 0x20002 stays.
  EXPECT_FALSE(page.Select(rowOf(0x20002), kAnswerCancel));  // no Cancel column
  EXPECT_FALSE(page.Select(rowOf(0x250001), kAnswerNo));
  EXPECT_FALSE(page.Select(0, kAnswerYes));  // a heading
  EXPECT_FALSE(page.Select(page.Rows().size(), kAnswerYes));
  page.SetDefaultYes(true);

  std::uint8_t stored[64];
  // 0xFF would read as Cancel in each slot, so an entry that Store skipped could not pass for Ask,
  // as 0x20004 must below.
  std::memset(stored, 0xFF, sizeof stored);  // every listed slot is written over
  std::uint32_t posting = kPostIncludeText;
  page.Store(stored, posting);
  EXPECT_EQ(ReadConfirmSlot(stored, 0x20030), kAnswerAsk);
  EXPECT_EQ(ReadConfirmSlot(stored, 0x20002), kAnswerNo);
  EXPECT_EQ(ReadConfirmSlot(stored, 0x20004), kAnswerAsk);
  // Store changes the default-yes bit alone; kPostIncludeText in the same word has to survive both
  // setting and clearing it.
  EXPECT_EQ(posting, kPostIncludeText | kPostDefaultYes);
  page.SetDefaultYes(false);
  page.Store(stored, posting);
  EXPECT_EQ(posting, kPostIncludeText);
}

}  // namespace
