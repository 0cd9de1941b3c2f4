// Draft copies left by a run that ended with a composing window open: found
// at the next start, asked about once, given back to the window they came
// from or removed.
#include <QFile>

#include "compose/Composer.h"
#include "compose/DraftRecovery.h"
#include "compose/OutboxStorePost.h"
#include "compose/TextLines.h"
#include "foundation/RecordText.h"
#include "tests/compose/OutboxFixture.h"
#include "tests/support/FileBytes.h"

namespace {

// Adds one subscribed group to the three-server outbox of the base fixture. Draft texts are
// written as numbered files into the files directory, then read back through FindLeftDrafts or
// offered through OfferLeftDrafts, with the answers to the questions queued in ui.host beforehand.
class DraftRecovery : public OutboxFixture {
protected:
  void SetUp() override {
    OutboxFixture::SetUp();
    // A fatal failure in the base SetUp ends only that function, so without this check the lines
    // below could use a groups pointer that was never set.
    if (HasFatalFailure()) return;
    GROUP* defaults = groups->GroupAt(0);
    CopyField(defaults->FromAddress, "me@home.test");
    defaults->HeaderGenFlags = kHdrMessageId;
    groups->StoreGroup(*defaults);
    auto added = groups->NewGroupRecord();
    CopyField(added->Name, "misc.test");
    groups->AppendNewGroup(*added);
    // Index 1 is the group just appended, since index 0 holds the record changed above. Its number
    // is read back from the table rather than assumed.
    group = groups->GroupAt(1)->Number;
    // Tests count the questions asked, so whatever was asked during set-up must not be among them.
    ui.host.asked.clear();
  }

  // Writes the text unchanged under the numbered name that post files use too, only with another
  // extension, and returns the path for later checks on the file.
  std::string Draft(long number, const std::string& text, const char* extension = "DRF") {
    const std::string path = MakeNumberedFileName(config->FilesDirectory(), number, extension, 'F');
    WriteAll(QString::fromStdString(path), QByteArray::fromStdString(text));
    return path;
  }
  static bool Exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

  std::int32_t group = 0;
};

// Its first group is the fixture's subscribed one, so this text belongs to that group's window. It
// has no Message-ID line.
constexpr const char* kPost = "Newsgroups: misc.test\nSubject: Half done\n\nThe first lines.\n";
// With no Newsgroups line this text counts as e-mail.
constexpr const char* kMail = "To: friend@far.test\nSubject: A letter\n\nDear friend,\n";

TEST_F(DraftRecovery, FindsOnlyDraftCopiesLowestNumberFirst) {
  // Written in the order 12, 3, 7, so the expected 3, 7, 12 can't come from the order of creation.
  Draft(12, kMail);
  Draft(3, kPost);
  // Number 4 has the right form of name but another extension. NOTES.DRF below has the right
  // extension but no number. Neither may be found, while the lower-case name counts as number 7.
  Draft(4, "not a draft", "TXT");
  WriteAll(QString::fromStdString(MakeDataPath(config->FilesDirectory(), "NOTES.DRF")), "x");
  WriteAll(QString::fromStdString(MakeDataPath(config->FilesDirectory(), "f0000007.drf")), "lower case");
  const std::vector<LeftDraft> found = FindLeftDrafts(config->FilesDirectory());
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].fileNumber, 3);
  EXPECT_EQ(found[0].text, kPost);
  EXPECT_EQ(found[1].fileNumber, 7);
  EXPECT_EQ(found[2].fileNumber, 12);
  // A directory that does not exist gives an empty list, not an error.
  EXPECT_TRUE(FindLeftDrafts("NO-SUCH-DIRECTORY").empty());
}

TEST_F(DraftRecovery, EachDraftGoesBackWhereItCameFrom) {
  const std::uint32_t edited = AddPost(kA, "edited");
  const std::uint32_t gone = AddPost(kA, "gone");
  outbox->MarkDeleted({gone});
  const long editedNumber = static_cast<long>(Item(edited).rec.FileNumber);
  // A deleted item can still be looked up by its id, so its file number is available for the case
  // where a copy carries the number of an item that is gone.
  const long goneNumber = static_cast<long>(Item(gone).rec.FileNumber);
  struct Case {
    const char* what;
    long number;
    std::string text;
    int mode;
    bool inGroup;
    std::uint32_t item;
  };
  // A live outbox item with the same number wins over the text: kPost alone would go to the group,
  // but under editedNumber it becomes an edit of that item. Otherwise the first newsgroup decides,
  // blanks around it ignored, and a Newsgroups line without a value counts as none.
  const Case cases[] = {
      {"post to a subscribed group", 50, kPost, kModePostToGroup, true, 0},
      {"first group decides", 51, "Newsgroups:  misc.test , alt.other\n\nx\n", kModePostToGroup, true, 0},
      {"post elsewhere", 52, "Newsgroups: alt.other,misc.test\n\nx\n", kModePostToChosenGroups, false, 0},
      {"e-mail", 53, kMail, kModeNewEmail, false, 0},
      {"empty Newsgroups", 54, "Newsgroups: \nTo: a@b.test\n\nx\n", kModeNewEmail, false, 0},
      {"an outbox item's edit", editedNumber, kPost, kModeEditOutboxItem, false, edited},
      {"a deleted item's number", goneNumber, kMail, kModeNewEmail, false, 0},
  };
  for (const Case& c : cases) {
    // Only the number and the text are filled in, so the home must follow from these two and the
    // tables.
    const DraftHome home = HomeOfDraft({c.number, "", c.text, {}}, outbox.get(), groups.get());
    EXPECT_EQ(home.mode, c.mode) << c.what;
    EXPECT_EQ(home.groupNumber, c.inGroup ? group : 0) << c.what;
    EXPECT_EQ(home.itemId, c.item) << c.what;
  }
}

TEST_F(DraftRecovery, AsksOnceForEachYesOpensNoRemoves) {
  const std::string kept = Draft(3, kPost);
  const std::string dropped = Draft(4, kMail);
  // Nothing but blanks and line ends: removed without a question, which is why only two answers
  // are queued. They are used in number order, Yes for 3 and No for 4.
  const std::string blank = Draft(5, " \n\n");
  ui.host.QueueBoxAnswer(platform::IdYes);
  ui.host.QueueBoxAnswer(platform::IdNo);
  std::vector<std::pair<long, int>> opened;
  const int count = OfferLeftDrafts(config->FilesDirectory(), outbox.get(), groups.get(),
                                    [&](const LeftDraft& d, const DraftHome& h) {
                                      opened.emplace_back(d.fileNumber, h.mode);
                                      // True reports that a window was opened, and only such
                                      // drafts are counted in the result.
                                      return true;
                                    });
  EXPECT_EQ(count, 1);
  ASSERT_EQ(opened.size(), 1u);
  // The cast and the L suffix make this a pair of long and int, the element type of opened.
  EXPECT_EQ(opened[0], std::make_pair(3L, int(kModePostToGroup)));
  // Two questions, none for the blank copy; each names what was being written.
  ASSERT_EQ(ui.host.asked.size(), 2u);
  EXPECT_EQ(ui.host.asked[0].caption, kRecoverDraftTitle);
  EXPECT_NE(ui.host.asked[0].text.find("a post was being written"), std::string::npos) << ui.host.asked[0].text;
  EXPECT_NE(ui.host.asked[0].text.find("Half done"), std::string::npos);
  EXPECT_NE(ui.host.asked[1].text.find("an e-mail"), std::string::npos) << ui.host.asked[1].text;
  // The opened copy stays until its window closes; the others are gone.
  EXPECT_TRUE(Exists(kept));
  EXPECT_FALSE(Exists(dropped));
  EXPECT_FALSE(Exists(blank));
}

TEST_F(DraftRecovery, TheAttachmentFileBesideACopyComesBackAndGoesWithIt) {
  const struct {
    AttachEncoding encoding;
    bool mime;
  } cases[] = {{AttachEncoding::Text, true}, {AttachEncoding::Uu, false}, {AttachEncoding::Xx, false},
               {AttachEncoding::Base64, true}, {AttachEncoding::Yenc, false}};
  // One copy serves every case: each write replaces the attachment file of the case before. The
  // blank in the path shows that it is read back whole.
  const std::string draft = Draft(3, kPost);
  for (const auto& c : cases) {
    const PostAttachment written{true, "/home/me/a file.bin", c.encoding, c.mime};
    ASSERT_TRUE(WriteDraftAttachment(draft, written));
    const std::vector<LeftDraft> found = FindLeftDrafts(config->FilesDirectory());
    ASSERT_EQ(found.size(), 1u);
    const PostAttachment& read = found[0].attachment;
    EXPECT_TRUE(read.present);
    EXPECT_EQ(read.path, written.path);
    EXPECT_EQ(read.encoding, c.encoding);
    EXPECT_EQ(read.mime, c.mime);
  }
  // The attachment file has the copy's name with the last three letters changed, DRF to DRA.
  const std::string side = draft.substr(0, draft.size() - 3) + "DRA";
  // No attachment, or a path that cannot be kept in a line: no file.
  EXPECT_TRUE(WriteDraftAttachment(draft, PostAttachment{}));
  EXPECT_FALSE(Exists(side));
  EXPECT_FALSE(WriteDraftAttachment(draft, PostAttachment{true, "two\nlines", AttachEncoding::Uu, false}));
  EXPECT_FALSE(Exists(side));
  EXPECT_FALSE(FindLeftDrafts(config->FilesDirectory())[0].attachment.present);
  // A copy that is not wanted takes its attachment file with it.
  ASSERT_TRUE(WriteDraftAttachment(draft, PostAttachment{true, "/x.bin", AttachEncoding::Yenc, false}));
  ui.host.QueueBoxAnswer(platform::IdNo);
  OfferLeftDrafts(config->FilesDirectory(), outbox.get(), groups.get(), [](const LeftDraft&, const DraftHome&) {
    return true;
  });
  EXPECT_FALSE(Exists(draft));
  EXPECT_FALSE(Exists(side));
}

// Yes was answered, but the opener returns false: the draft is not counted and its file stays, so
// that it can be offered again.
TEST_F(DraftRecovery, AWindowThatCannotOpenLeavesTheCopyForNextTime) {
  const std::string path = Draft(3, kPost);
  ui.host.QueueBoxAnswer(platform::IdYes);
  EXPECT_EQ(OfferLeftDrafts(config->FilesDirectory(), outbox.get(), groups.get(),
                            [](const LeftDraft&, const DraftHome&) { return false; }),
            0);
  EXPECT_TRUE(Exists(path));
}

TEST_F(DraftRecovery, ARecoveredPostKeepsItsTextNumberAndId) {
  const long number = 40;
  OutboxStorePost post(*outbox);
  Composer composer(kModePostToGroup, group, &post);
  const std::string text = "Newsgroups: misc.test\nSubject: Half done\nMessage-ID: <kept@home.test>\n\nBody.\n";
  // The number passed in becomes the composer's file number, so the post file written later is
  // number 40 with the extension OUT.
  ASSERT_TRUE(composer.StartRecovered(text, number));
  EXPECT_EQ(composer.Text(), text);
  EXPECT_EQ(composer.FileNumber(), number);
  EXPECT_EQ(composer.MessageId(), "<kept@home.test>");
  // The blank line after the headers is counted too: Newsgroups, Subject, Message-ID and the blank
  // one.
  EXPECT_EQ(composer.HeaderLines(), 4);
  // Closing the window asks before the recovered text is lost.
  EXPECT_TRUE(composer.NeedsAbandonQuestion());
  ASSERT_TRUE(composer.Post().done);
  const OutboxItem& item = outbox->Items().front();
  EXPECT_EQ(item.rec.FileNumber, static_cast<std::uint32_t>(number));
  EXPECT_EQ(item.MessageId(), "<kept@home.test>");
  EXPECT_EQ(item.Subject(), "Half done");
  const QByteArray written = ReadAll(QString::fromStdString(MakeNumberedFileName(config->FilesDirectory(), number, "OUT", 'F')));
  // The stored file starts with the IHAVE command line and has CR LF line ends, unlike the text in
  // the composer.
  EXPECT_TRUE(written.startsWith("IHAVE <kept@home.test>\r\n")) << written.toStdString();
  EXPECT_NE(written.indexOf("Body."), -1);

  // Without a Message-ID line a new id is made for the post file.
  Composer mail(kModeNewEmail, 0, &post);
  ASSERT_TRUE(mail.StartRecovered(kMail, 41));
  EXPECT_EQ(mail.MessageId().front(), '<');
  // The new id takes its domain from news0.test, the first of the fixture's servers.
  EXPECT_NE(mail.MessageId().find("@news0.test>"), std::string::npos) << mail.MessageId();
  // Only the new-article modes start from a kept text.
  Composer followup(kModeFollowup, group, &post);
  EXPECT_FALSE(followup.StartRecovered(kPost, 42));
}

TEST_F(DraftRecovery, AnEditedItemTakesTheKeptText) {
  const std::uint32_t id = AddPost(kA, "edited", kItemPost | kItemDraft);
  OutboxStorePost post(*outbox);
  Composer composer(kModeEditOutboxItem, 0, &post);
  const std::string file = ReadAll(QString::fromStdString(outbox->GetPostFilePath(id))).toStdString();
  ASSERT_TRUE(composer.StartEdit(file, id, static_cast<long>(Item(id).rec.FileNumber), true, true));
  // Nothing differs from the stored item yet, so closing would lose nothing. Taking the kept text
  // below counts as a change.
  EXPECT_FALSE(composer.NeedsAbandonQuestion());
  composer.TakeKeptText("Newsgroups: misc.test\nSubject: edited\nX-Extra: yes\n\nbody and more\n");
  EXPECT_TRUE(composer.NeedsAbandonQuestion());
  EXPECT_EQ(composer.HeaderLines(), 4);
  // The kept text has no Message-ID line, so the id the item was added with stays.
  EXPECT_EQ(composer.MessageId(), "<edited@quorvel.test>");
  ASSERT_TRUE(composer.Save().done);
  // Saving updates the item being edited and adds no second one.
  ASSERT_EQ(outbox->Items().size(), 1u);
  EXPECT_NE(ReadAll(QString::fromStdString(outbox->GetPostFilePath(id))).indexOf("body and more"), -1);
}

}  // namespace
