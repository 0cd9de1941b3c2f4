/*
 * Takes outbox items through their life on disk and in memory: they are added, given server
 * answers, expired, resent, cancelled and purged, and the outcome is read from the records, the
 * send queue and the files. The fixture's Open() loads the outbox again from disk, so checks made
 * after it show what was really saved. AddPost() stores an item and may queue it,
 * RecordSendResult() plays the server's answer, and Queued() gives the destinations an item was
 * handed to. ClearQueue() has to come before a second send, or Queued() would still show the first
 * one.
 */
#include <QFile>
#include <QProcess>

#include "compose/OutboxCommands.h"
#include "compose/OutboxView.h"
#include "tests/compose/OutboxFixture.h"

namespace {

// A reader of OUTBOX.DAT written from the layout alone: the header block,
// each item's length word, fixed part and strings, the terminator.
const char* const kReader = R"(
import struct, sys
data = open(sys.argv[1], "rb").read()
sig, ver, count, nextid, date, flags, edel, epost, efail, eshown = struct.unpack_from("<10I", data, 0)
assert sig == 0xFADEC0D1 and ver == 256, "header"
assert data[40:1024] == bytes(984), "header block padding"
print("header", count, nextid, flags, edel, epost, efail, eshown)
at = 1024
while True:
    (L,) = struct.unpack_from("<H", data, at)
    if L == 0:
        assert data[at:at + 206] == bytes(206), "terminator"
        assert at + 206 == len(data), "bytes after the terminator"
        print("end", at)
        break
    fixed = struct.unpack_from("<10I32I36B", data, at + 2)
    lengths = fixed[42:]
    area = data[at + 206: at + 206 + L]
    total = sum(lengths)
    assert L == (total + 2) & ~1 and area[total] == 0, "string area"
    strings, p = [], 0
    for n in lengths:
        strings.append(area[p:p + n].decode())
        p += n
    print("item", at, L, 2 + 204 + L, fixed[0], fixed[1], "%x" % fixed[6], "%x" % fixed[9], "|".join(strings[1:4]))
    at += 2 + 204 + L
)";

// Writes the script into the working directory, runs it on the given file and returns what it
// printed. A failed assert in the script ends Python with a non-zero exit code, so a layout error
// shows up here together with Python's own message.
std::string RunReader(const std::string& path) {
  QFile script("reader.py");
  EXPECT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(kReader);
  // Closing flushes the script to disk before Python opens it.
  script.close();
  QProcess p;
  p.start("python3", {"reader.py", QString::fromStdString(path)});
  EXPECT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput().toStdString();
}

class OutboxStoreTest : public OutboxFixture {};

TEST_F(OutboxStoreTest, TheFileLayoutReadsBackWithAnIndependentReader) {
  OUTBOXITEM item{};
  item.FileNumber = 7;
  item.Destinations = kA;
  item.Flags = kItemPost | kItemSubmitted;
  ASSERT_NE(outbox->AddItem(item, {"<0123456789@abcd.xy>", "Hello world", "misc.test.group"}), nullptr);
  item.FileNumber = 8;
  ASSERT_NE(outbox->AddItem(item, {"<b@q>", "second", "misc.test"}), nullptr);
  // The outbox is still open at this point, so AddItem() itself must have written both items and
  // the header, which holds 2 items and 3 as the next id.
  const std::string out = RunReader(outbox->DataPath());
  // The newest item first; the one with 20, 11 and 15 string bytes has a
  // 48-byte string area and takes 254 bytes.
  EXPECT_NE(out.find("header 2 3 0 10 3 0 0\n"), std::string::npos) << out;
  // The strings take 5 + 6 + 9 = 20 bytes; a zero byte and rounding up to even make the area (20 +
  // 2) & ~1 = 22. With the 2-byte length word and the 204 fixed bytes the item takes 228, so the
  // next one starts at 1024 + 228 = 1252.
  EXPECT_NE(out.find("item 1024 22 228 2 8 40000000 14004000 <b@q>|second|misc.test\n"), std::string::npos) << out;
  EXPECT_NE(out.find("item 1252 48 254 1 7 40000000 14004000 <0123456789@abcd.xy>|Hello world|misc.test.group\n"),
            std::string::npos)
      << out;
  // 1252 + 254 = 1506 is where the terminator starts; its 206 zero bytes end the file at 1712.
  EXPECT_NE(out.find("end 1506\n"), std::string::npos) << out;

  // Loading keeps the file order and the strings.
  Open();
  ASSERT_EQ(outbox->Items().size(), 2u);
  EXPECT_EQ(outbox->Items().front().Id(), 2u);
  EXPECT_EQ(Item(1).Subject(), "Hello world");
  EXPECT_EQ(Item(1).MessageId(), "<0123456789@abcd.xy>");
  EXPECT_TRUE(outbox->PendingWork());  // nothing was sent yet
}

// Expiry has two stages. A sent item past its period is marked deleted but stays listed, and an
// item that was already deleted is removed with its post file once the deleted period is over.
// Failed items, unsent items and drafts stay as they are even after 30 days.
TEST_F(OutboxStoreTest, ExpiryAtLoadFollowsTheClock) {
  struct Case {
    const char* what;
    std::uint32_t flags;        // item flags besides submitted and post
    bool sent, failed, deleted;  // sent: every destination attempted
    std::int64_t ageDays;        // since the last send at the next load
    bool keptDeleted;            // listed afterwards as deleted
    bool dropped;                // gone, with its post file
  };
  const Case cases[] = {
      {"sent 4 days ago, posted expire 3", 0, true, false, false, 4, true, false},
      {"sent 2 days ago", 0, true, false, false, 2, false, false},
      {"failed 30 days ago, failed never expire", 0, true, true, false, 30, false, false},
      {"unsent 30 days ago, shown never expire", 0, false, false, false, 30, false, false},
      {"draft 30 days ago", kItemDraft, false, false, false, 30, false, false},
      {"deleted 11 days ago, deleted expire 10", 0, true, false, true, 11, false, true},
      {"deleted 9 days ago", 0, true, false, true, 9, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::SetNowForTest(kNow);
    Open();
    const std::uint32_t id = AddPost(kA, "expiry", kItemPost | kItemSubmitted | c.flags);
    // The item has one destination, so a single result makes it fully attempted. A 441 counts as
    // an attempt too, which is why the failed row is not an unsent one.
    if (c.sent) outbox->RecordSendResult(static_cast<std::int32_t>(id), kA, c.failed ? 441 : 240, c.failed ? "441 no" : "240 ok");
    if (c.deleted) outbox->MarkDeleted({id});
    // The path is fetched before the reload, because a dropped item can no longer be found by its
    // id.
    const std::string post = outbox->GetPostFilePath(id);
    // The next start, ageDays later (plus an hour).
    config->Record().StartTime = static_cast<std::uint32_t>(kNow + c.ageDays * 86400 + 3600);
    // The load measures age against StartTime; the test clock is still at kNow. In the first row
    // that is 4 * 86400 + 3600 = 349200 seconds, beyond 3 days (259200), while the 9-day row has
    // 781200, short of 10 days (864000).
    Open();
    const OutboxItem* item = outbox->FindById(id);
    EXPECT_EQ(item == nullptr, c.dropped);
    EXPECT_EQ(QFile::exists(QString::fromStdString(post)), !c.dropped);
    if (item) {
      EXPECT_EQ(item->Deleted(), c.keptDeleted);
    }
    // What the load changed was saved at once.
    Open();
    EXPECT_EQ(outbox->FindById(id) == nullptr, c.dropped);
    // After the reopen the pointer only tells whether there was an item; it is not read through.
    // The purge keeps this row's item out of the next row.
    if (item) outbox->Purge({id});
  }
}

TEST_F(OutboxStoreTest, A441FromOneServerAnd240FromAnotherKeepTheFailureAndItsText) {
  const std::uint32_t id = AddPost(kA | kB);
  // A submitted item is handed to both servers as soon as it is added, yet it counts as unsent
  // until their results are in.
  EXPECT_EQ(Queued(id), kA | kB);
  EXPECT_TRUE(Item(id).Unsent());
  outbox->RecordSendResult(static_cast<std::int32_t>(id), kA, 240, "240 Article posted");
  outbox->RecordSendResult(static_cast<std::int32_t>(id), kB, 441, "441 Posting not allowed");
  // Run once on the records in memory and once after a reload, so the same facts are shown to come
  // back from the file.
  const auto check = [&] {
    const OutboxItem& item = Item(id);
    EXPECT_EQ(item.rec.Failed, kB);
    EXPECT_EQ(item.rec.Attempted, kA | kB);
    EXPECT_EQ(item.StatusText(kB), "441 Posting not allowed");
    // The text of a success is not kept.
    EXPECT_EQ(item.StatusText(kA), "");
    EXPECT_FALSE(item.Unsent());
    EXPECT_EQ(item.rec.AttemptTimes[DestinationIndex(kB)], static_cast<std::uint32_t>(kNow));
    // The first column ends with the tab at index 4, so the search from 5 finds the second tab at
    // 7, and the 8 characters up to and including it are compared.
    const std::string line = OutboxLine(item, OutboxServerColumns());
    EXPECT_EQ(line.substr(0, line.find('\t', 5) + 1), "-A!-\tXE\t") << line;
  };
  check();
  Open();  // the results were written
  check();
  EXPECT_FALSE(outbox->PendingWork());  // failed is not untried: only Resend sends it again

  const OutboxQuery q = QueryOutboxItem(Item(id));
  ASSERT_EQ(q.destinations.size(), 2u);
  EXPECT_NE(q.destinations[0].find("\t*** success ***"), std::string::npos) << q.destinations[0];
  // With position 0, rfind can match only at the start of the string, which makes this a prefix
  // check.
  EXPECT_EQ(q.destinations[0].rfind("news0.test\t", 0), 0u) << q.destinations[0];
  EXPECT_NE(q.destinations[1].find("\t441 Posting not allowed"), std::string::npos) << q.destinations[1];

  // A later success clears the text.
  outbox->RecordSendResult(static_cast<std::int32_t>(id), kB, 240, "240 Article posted");
  EXPECT_EQ(Item(id).StatusText(kB), "");
  EXPECT_EQ(Item(id).rec.Failed, 0u);
}

TEST_F(OutboxStoreTest, AServerHandedTheItemBeforeWithoutAResultMayAlreadyHoldIt) {
  const std::uint32_t handed = AddPost(kA | kB, "handed");
  const std::uint32_t fresh = AddPost(kA, "fresh");
  // The program ends before any result came back; the next start sends again.
  Open();
  ClearQueue();
  // The reload brought no results, so both items are still untried and go to the same servers a
  // second time.
  outbox->SendPending();
  EXPECT_EQ(Queued(handed), kA | kB);
  // The 435 counts both as the code itself and inside the text of a 441. The server may have taken
  // the article at the first hand-over and only its answer was lost, so the duplicate is recorded
  // as a success.
  outbox->RecordSendResult(static_cast<std::int32_t>(handed), kA, 441, "441 435 Duplicate");
  outbox->RecordSendResult(static_cast<std::int32_t>(handed), kB, 435, "435 Duplicate");
  EXPECT_EQ(Item(handed).rec.Failed, 0u);
  EXPECT_FALSE(Item(handed).Unsent());
  // A first hand-over that meets the same answer is a failure: another
  // article holds the Message-ID.
  const std::uint32_t other = AddPost(kA, "other");
  outbox->RecordSendResult(static_cast<std::int32_t>(other), kA, 435, "435 Duplicate");
  EXPECT_EQ(Item(other).rec.Failed, kA);
  // A refusal of another kind stays a refusal.
  outbox->RecordSendResult(static_cast<std::int32_t>(fresh), kA, 441, "441 Posting not allowed");
  // This item was handed over twice as well, so the earlier hand-over alone does not turn a 441
  // into a success; the 435 in the answer does.
  EXPECT_EQ(Item(fresh).rec.Failed, kA);
}

TEST_F(OutboxStoreTest, ResendGoesOnlyToTheFailedServer) {
  const std::uint32_t id = AddPost(kA | kB);
  outbox->RecordSendResult(static_cast<std::int32_t>(id), kA, 240, "240 Article posted");
  outbox->RecordSendResult(static_cast<std::int32_t>(id), kB, 441, "441 Posting not allowed");
  ClearQueue();
  OutboxCommands commands(*outbox);
  // The retry takes B out of both Attempted and Failed and keeps A's success, which leaves B as
  // the one server still to be tried.
  EXPECT_TRUE(commands.Resend({id}));
  EXPECT_EQ(Queued(id), kB);
  EXPECT_EQ(Item(id).rec.Attempted, kA);
  EXPECT_EQ(Item(id).rec.Failed, 0u);
  EXPECT_TRUE(Item(id).Unsent());
  // A plain retry must not ask anything; a question that did come up is reported with its code and
  // texts.
  for (const auto& a : ui.host.asked) ADD_FAILURE() << a.code << " " << a.caption << " " << a.text;

  // Fully sent a minute ago: from scratch only after the question.
  outbox->RecordSendResult(static_cast<std::int32_t>(id), kB, 240, "240 Article posted");
  ClearQueue();
  platform::SetNowForTest(kNow + 60);
  // Replies are queued before the call that asks. Here 0 declines, so nothing is queued and
  // Resend() returns false.
  ui.host.QueueConfirmReply({0});
  EXPECT_FALSE(commands.Resend({id}));
  ASSERT_EQ(ui.host.asked.size(), 1u);
  EXPECT_EQ(ui.host.asked[0].code, 0x200A2);
  EXPECT_EQ(Queued(id), 0u);
  ui.host.QueueConfirmReply({1});
  // Accepting starts over: the recorded successes are dropped, and C gets the item too although it
  // was not among its destinations.
  EXPECT_TRUE(commands.Resend({id}));
  EXPECT_EQ(Queued(id), kA | kB | kC);  // the current posting servers
  EXPECT_EQ(Item(id).rec.Attempted, 0u);
}

TEST_F(OutboxStoreTest, DraftsAreNeverSentAndResendOffersToEditThem) {
  const std::uint32_t draft = AddPost(kA, "draft", kItemPost | kItemDraft);
  EXPECT_EQ(Queued(draft), 0u);
  outbox->SendPending();
  EXPECT_EQ(Queued(draft), 0u);
  std::uint32_t edited = 0;
  int mode = 0;
  OutboxCommands commands(*outbox);
  // Resend() reaches the editor through this callback once the question is accepted, and still
  // returns false because nothing was sent.
  commands.openEditor = [&](std::uint32_t id, int m) {
    edited = id;
    mode = m;
  };
  ui.host.QueueConfirmReply({1});
  EXPECT_FALSE(commands.Resend({draft}));
  EXPECT_EQ(edited, draft);
  EXPECT_EQ(mode, 21);
  EXPECT_EQ(Queued(draft), 0u);
}

TEST_F(OutboxStoreTest, AnEditedDraftPostedGoesOutAsANewPostDoes) {
  const std::uint32_t draft = AddPost(kA, "draft", kItemPost | kItemDraft);
  const OutboxItem& stored = Item(draft);
  // The edit starts from a copy of the stored record, so what is not set here goes back unchanged
  // and the draft's id still finds the item afterwards.
  OUTBOXITEM posted = stored.rec;
  posted.Flags = kItemPost | kItemSubmitted;
  posted.Destinations = kA | kB;
  // Not connected, the line up: handed to the manager as a new post is (it
  // goes online for it, or asks to).
  ASSERT_NE(outbox->ReplaceItem(posted, {stored.MessageId(), "draft", "misc.test"}, true), nullptr);
  EXPECT_EQ(Queued(draft), kA | kB);
  EXPECT_FALSE(Item(draft).Draft());
  // Saved again as a draft it goes nowhere.
  ClearQueue();
  posted.Flags = kItemPost | kItemDraft;
  // The last argument is true as before, but the draft flag outweighs it.
  ASSERT_NE(outbox->ReplaceItem(posted, {stored.MessageId(), "draft", "misc.test"}, true), nullptr);
  EXPECT_EQ(Queued(draft), 0u);
}

TEST_F(OutboxStoreTest, APostQueuedWhileTheLineIsDownGoesWithTheNextConnection) {
  status->Line().counter = 0;  // the line is down
  ASSERT_FALSE(LineUp());
  const std::uint32_t id = AddPost(kA | kB);
  EXPECT_EQ(Queued(id), 0u);
  EXPECT_TRUE(outbox->PendingWork());
  EXPECT_TRUE(comm->PostsPending());  // the Connect command scans
  // Nothing is lost across a restart either.
  Open();
  EXPECT_TRUE(outbox->PendingWork());
  status->Line().counter = 6;
  comm->ScanPostFiles(0);
  EXPECT_EQ(Queued(id), kA | kB);
}

TEST_F(OutboxStoreTest, DeleteWhenSentOnlyWhenEveryDestinationSucceeded) {
  outbox->SetProperties(true, 3, 0, 0, 10);
  const std::uint32_t good = AddPost(kA | kB, "good");
  const std::uint32_t bad = AddPost(kA | kB, "bad");
  outbox->RecordSendResult(static_cast<std::int32_t>(good), kA, 240, "240 ok");
  // The rule is checked as results arrive: after one success out of two the item must stay.
  EXPECT_FALSE(Item(good).Deleted());  // B not tried yet
  outbox->RecordSendResult(static_cast<std::int32_t>(good), kB, 240, "240 ok");
  outbox->RecordSendResult(static_cast<std::int32_t>(bad), kA, 240, "240 ok");
  outbox->RecordSendResult(static_cast<std::int32_t>(bad), kB, 441, "441 no");
  EXPECT_TRUE(Item(good).Deleted());
  EXPECT_FALSE(Item(bad).Deleted());
  Open();
  EXPECT_TRUE(outbox->Header().Flags & kOutboxDeleteWhenSent);
  EXPECT_TRUE(Item(good).Deleted());
}

// Ids 1 and 2 are given out and 1 is purged. An id taken from the number of items left would then
// be 2 and clash with the other item, so the new one has to get 3.
TEST_F(OutboxStoreTest, DeleteUndeleteAndPurgeLastAcrossARestart) {
  const std::uint32_t a = AddPost(kA, "one");
  const std::uint32_t b = AddPost(kA, "two");
  outbox->MarkDeleted({a, b});
  // With both items deleted, two of the five figures follow the argument: they are 0 with false
  // and 2 with true.
  EXPECT_EQ(outbox->Counts(false), (OutboxCounts{2, 2, 0, 0, 0}));
  EXPECT_EQ(outbox->Counts(true), (OutboxCounts{2, 2, 2, 0, 2}));
  outbox->Undelete({b});
  const std::string post = outbox->GetPostFilePath(a);
  ASSERT_TRUE(QFile::exists(QString::fromStdString(post)));
  outbox->Purge({a});
  EXPECT_FALSE(QFile::exists(QString::fromStdString(post)));
  Open();
  EXPECT_EQ(outbox->FindById(a), nullptr);
  ASSERT_NE(outbox->FindById(b), nullptr);
  EXPECT_FALSE(Item(b).Deleted());
  EXPECT_EQ(OutboxStatusLine(outbox->Counts(false)), "   1 Shown, 1 UnSent, 1 Total Articles");
  // A new item never takes a purged item's id.
  EXPECT_EQ(AddPost(kA, "three"), 3u);
}

TEST_F(OutboxStoreTest, AResultWhileAnOperationHoldsTheWordIsAppliedWhenItEnds) {
  const std::uint32_t id = AddPost(kA);
  ASSERT_TRUE(outbox->Claim(kOpDelete, true));
  // The claim holds the result back without losing it: Attempted stays 0 until Release() applies
  // what came in meanwhile.
  outbox->RecordSendResult(static_cast<std::int32_t>(id), kA, 240, "240 ok");
  EXPECT_EQ(Item(id).rec.Attempted, 0u);
  outbox->Release(kOpDelete);
  EXPECT_EQ(Item(id).rec.Attempted, kA);
}

TEST_F(OutboxStoreTest, CancelChecksTheItemAndQueuesACancelPostFile) {
  OUTBOXITEM mail{};
  mail.FileNumber = 50;
  mail.Destinations = kEmailDestination;
  mail.Flags = kItemEmail | kItemSubmitted;
  const std::uint32_t mailId = outbox->AddItem(mail, {"<m@q>", "mail", "to@q"})->Id();
  const std::uint32_t post = AddPost(kA, "cancel-me");
  OutboxCommands commands(*outbox);
  struct Case {
    std::vector<std::uint32_t> ids;
    int code;
  };
  // A mail among the chosen items, a mail alone and a post no server has accepted yet are each
  // refused with a message of their own, and 0 is returned in place of a file number.
  for (const Case& c : {Case{{mailId, post}, 0x4100A5}, Case{{mailId}, 0x4100A6}, Case{{post}, 0x4100A7}}) {
    ui.host.asked.clear();
    EXPECT_EQ(commands.Cancel(c.ids), 0);
    ASSERT_EQ(ui.host.asked.size(), 1u);
    EXPECT_EQ(ui.host.asked[0].code, c.code);
  }
  // With one success recorded there is an article to cancel, so Cancel() now gets as far as its
  // question.
  outbox->RecordSendResult(static_cast<std::int32_t>(post), kA, 240, "240 ok");
  ClearQueue();
  ui.host.asked.clear();
  ui.host.QueueConfirmReply({1});
  CopyField(groups->GroupAt(0)->FromAddress, "me@quorvel.test");
  const long number = commands.Cancel({post});
  ASSERT_GT(number, 0);
  ASSERT_EQ(ui.host.asked.size(), 1u);
  EXPECT_EQ(ui.host.asked[0].code, 0x200A1);
  EXPECT_EQ(ui.host.asked[0].text, "cancel-me");
  QFile f(QString::fromStdString(MakeNumberedFileName(config->FilesDirectory(), number, "PST", 'F')));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const std::string text = f.readAll().toStdString();
  // The cancel article's own Message-ID is the target's with "cancel." put in front; the Control
  // line names the target itself.
  EXPECT_EQ(text.rfind("IHAVE <cancel.cancel-me@quorvel.test>\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("Control: cancel <cancel-me@quorvel.test>\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Newsgroups: misc.test\r\n"), std::string::npos) << text;
  // The cancel is queued by its file number, and an outboxRef of 0 ties it to no outbox item.
  bool queued = false;
  for (const auto& block : comm->PostQueue())
    for (const auto& e : block->entries) queued |= e.postNumber == number && e.outboxRef == 0;
  EXPECT_TRUE(queued);
}

}  // namespace
