// The header block and the quote each composing mode starts with.
#include <gtest/gtest.h>

#include "compose/NewArticle.h"
#include "compose/References.h"
#include "foundation/AddressScanner.h"
#include "servers/GroupTable.h"

namespace {

// A fixed time keeps the generated dates and message ids the same on every run.
constexpr std::int64_t kNow = 1700000000;

// The mail and the posting identity have different names and addresses, so a test can see which of
// them a mode used. The server carries a port to show that it stays out of the message id.
ComposeSettings Settings() {
  ComposeSettings s;
  s.fullName = "Mail Name";
  s.emailAddress = "mail@home.example";
  s.fromAddress = "me@home.example";
  s.posterName = "Poster Name";
  s.groupName = "misc.test";
  s.groupNumber = 3;
  s.postingServer = "news.example.com:5119";
  s.localHostName = "box.local.example";
  s.timeZone = "UTC";
  s.headerFlags = kHdrDate | kHdrMessageId | kHdrPostingHost | kHdrNoArchive;
  return s;
}

// Expects text that ends with a line feed. The blank line that closes a header block comes out as
// an empty string and is counted.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Extra headers must bring their own line feed, as the one added after them makes the blank line
// before the body. From has to stay at index 1, because some tests replace it there.
SourceArticle Source(const std::string& extraHeaders, const std::string& body) {
  SourceArticle a;
  a.lines = Lines("Path: a!b\nFrom: \"Other One\" <other@far.example>\nNewsgroups: misc.test,alt.test\n"
                  "Subject: Re: RE: re[3]: Test\nMessage-ID: <src@far.example>\nReferences: <r1@far.example>\n"
                  "Date: Mon, 1 Jan 2024 10:00:00 +0000\n" + extraHeaders + "\n" + body);
  return a;
}

TEST(NewArticleTest, NewPostToTheGroup) {
  const ComposedText c = ComposeArticle(kModePostToGroup, Settings(), {"Hello", "", ""}, nullptr, kNow, 7);
  const auto lines = Lines(c.text);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "From: \"Poster Name\" <me@home.example>");
  EXPECT_EQ(lines[1], "Newsgroups: misc.test");
  EXPECT_EQ(lines[2], "Subject: Hello");
  EXPECT_EQ(lines[3].compare(0, 6, "Date: "), 0);
  EXPECT_EQ(lines[3].substr(lines[3].size() - 4), " UTC");
  EXPECT_EQ(lines[4], "Message-ID: " + c.messageId);
  // The port is not part of the id's domain, and the id passes the check.
  EXPECT_EQ(c.messageId.substr(c.messageId.size() - 18), "@news.example.com>");
  EXPECT_EQ(CheckMessageId(c.messageId), kCheckAccepted);
  // The posting-host switch writes nothing: servers add that line.
  EXPECT_EQ(c.text.find("NNTP-Posting-Host"), std::string::npos);
  EXPECT_NE(c.text.find("\nX-no-archive: yes\n"), std::string::npos);
  EXPECT_NE(c.text.find("\nX-Newsreader: Quorvel version "), std::string::npos);
  EXPECT_EQ(c.text.substr(c.text.size() - 2), "\n\n");
  // The text is headers only so far, and the blank line that ends them counts as a header line.
  EXPECT_EQ(c.headerLines, static_cast<int>(lines.size()));
  // No field is left empty, so the caret goes to where the body starts.
  EXPECT_EQ(c.caret, c.text.size());
  EXPECT_FALSE(c.noPostingServer);
}

TEST(NewArticleTest, EnvelopesOfChosenGroupsAndNewEmail) {
  ComposeSettings s = Settings();
  s.posterName.clear();
  const ComposedText post = ComposeArticle(kModePostToChosenGroups, s, {"", "alt.test", ""}, nullptr, kNow, 1);
  EXPECT_NE(post.text.find("From: me@home.example\n"), std::string::npos);  // no name: the bare address
  EXPECT_NE(post.text.find("Newsgroups: alt.test\n"), std::string::npos);
  // The 9 is the length of "Subject: ", which puts the caret where the missing value is typed.
  EXPECT_EQ(post.caret, post.text.find("Subject: \n") + 9);  // after the first empty field
  const ComposedText mail = ComposeArticle(kModeNewEmail, s, {"Hi", "", ""}, nullptr, kNow, 1);
  EXPECT_NE(mail.text.find("From: \"Mail Name\" <mail@home.example>\n"), std::string::npos);
  // The subject is given here, so the To field is the first empty one.
  EXPECT_EQ(mail.caret, mail.text.find("To: \n") + 4);
}

TEST(NewArticleTest, NoPostingServerUsesTheLocalHost) {
  ComposeSettings s = Settings();
  s.postingServer.clear();
  const ComposedText c = ComposeArticle(kModePostToGroup, s, {"x", "", ""}, nullptr, kNow, 1);
  EXPECT_TRUE(c.noPostingServer);
  EXPECT_EQ(c.messageId.substr(c.messageId.size() - 19), "@box.local.example>");
}

TEST(NewArticleTest, FollowupQuotesWithAttributionAndReferences) {
  const SourceArticle src = Source("", "First line\n\nSecond line\n\n-- \nsignature\n");
  const ComposedText c = ComposeArticle(kModeFollowup, Settings(), {}, &src, kNow, 2);
  EXPECT_NE(c.text.find("\nNewsgroups: misc.test,alt.test\n"), std::string::npos);
  // The three markers in the source's subject have become one.
  EXPECT_NE(c.text.find("\nSubject: Re: Test\n"), std::string::npos);
  // The source's own references come first, then its message id, so the thread keeps its order.
  EXPECT_NE(c.text.find("\nReferences: <r1@far.example> <src@far.example>\n"), std::string::npos);
  const std::string quote = c.text.substr(c.text.find("\n\n") + 2);
  // The signature is cut from its separator on, together with the blank line before it. A blank
  // line inside the text is quoted like any other, and an empty line sets the quote off from the
  // answer.
  EXPECT_EQ(quote, "\"Other One\" <other@far.example> wrote in <src@far.example>:\n> First line\n> \n> Second line\n\n");
  EXPECT_EQ(c.caret, c.text.size());
}

TEST(NewArticleTest, FollowupToPosterBecomesAReplyByEmail) {
  const SourceArticle src = Source("Followup-To: poster\nReply-To: Back <back@far.example>\n", "text\n");
  const ComposedText c = ComposeArticle(kModeFollowup, Settings(), {}, &src, kNow, 2);
  EXPECT_TRUE(c.followupByEmail);
  // Reply-To wins over From, and only the bare address is taken from it, without the name.
  EXPECT_NE(c.text.find("\nTo: back@far.example\n"), std::string::npos);
  EXPECT_EQ(c.text.find("\nNewsgroups:"), std::string::npos);
  const SourceArticle other = Source("Followup-To: alt.other\n", "text\n");
  // A group in Followup-To replaces the groups the source was posted to.
  EXPECT_NE(ComposeArticle(kModeFollowup, Settings(), {}, &other, kNow, 2).text.find("\nNewsgroups: alt.other\n"),
            std::string::npos);
}

TEST(NewArticleTest, ReplyByEmailToTheFromWhenThereIsNoReplyTo) {
  const SourceArticle src = Source("", "text\n");
  const ComposedText c = ComposeArticle(kModeReplyByEmail, Settings(), {}, &src, kNow, 2);
  EXPECT_NE(c.text.find("\nTo: other@far.example\n"), std::string::npos);
  // The source has a References line, but a reply by e-mail doesn't carry it on.
  EXPECT_EQ(c.text.find("References:"), std::string::npos);
  SourceArticle bad = src;
  bad.lines[1] = "From: not an address";
  const ComposedText none = ComposeArticle(kModeReplyByEmail, Settings(), {}, &bad, kNow, 2);
  // When no address can be read from the source, the field is left empty for the user to fill in.
  EXPECT_NE(none.text.find("\nTo: \n"), std::string::npos);
}

TEST(NewArticleTest, SourceHeadersSelectionAndLineLimit) {
  ComposeSettings s = Settings();
  s.includeSourceHeaders = true;
  s.maxIncludedLines = 2;
  const SourceArticle src = Source("X-Other: dropped\n", "one\ntwo\nthree\nfour\n");
  const ComposedText c = ComposeArticle(kModeFollowup, s, {}, &src, kNow, 2);
  const std::string quote = c.text.substr(c.text.find("\n\n") + 2);
  // The quoted headers already say who wrote the text, so the attribution line is left out.
  EXPECT_EQ(quote.find("wrote in"), std::string::npos);
  EXPECT_NE(quote.find("> From: \"Other One\" <other@far.example>\n"), std::string::npos);
  EXPECT_NE(quote.find("> Date: "), std::string::npos);
  // Only a choice of headers is quoted: From and Date are in it, Path and the extra one are not.
  EXPECT_EQ(quote.find("X-Other"), std::string::npos);
  EXPECT_EQ(quote.find("Path:"), std::string::npos);
  EXPECT_NE(quote.find("> \n> one\n> two\n\n"), std::string::npos) << quote;
  // The limit counts body lines only. Of four lines two are quoted, and the headers above them use
  // up nothing.
  EXPECT_EQ(c.linesLeftOut, 2);

  SourceArticle selected = Source("", "one\ntwo\nthree\n");
  // A selection takes the place of the whole body, while the attribution line still comes first.
  selected.selection = {"two"};
  const ComposedText sel = ComposeArticle(kModeFollowup, Settings(), {}, &selected, kNow, 2);
  EXPECT_NE(sel.text.find(":\n> two\n\n"), std::string::npos);
  EXPECT_EQ(sel.text.find("> one"), std::string::npos);
}

TEST(NewArticleTest, EncodedBodiesAreQuotedAsRead) {
  // Each source body's quote, as the reading view shows the text.
  const struct {
    const char* headers;
    const char* body;
    // The quote is UTF-8 whatever the source's charset, so the ISO-8859-1 byte FC becomes C3 BC.
    // One literal is split after \x9F because the letter e behind it would be read as another hex
    // digit.
    const char* quote;
  } cases[] = {
      {"Content-Type: text/plain; charset=ISO-8859-1\nContent-Transfer-Encoding: quoted-printable\n",
       "Gr=FC=DFe aus K=F6ln, a long line that was=\n broken softly\n", "> Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, a long line that was broken softly\n"},
      {"Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: base64\n",
       "b25lIMOpdMOpCnR3bw==\n", "> one \xC3\xA9t\xC3\xA9\n> two\n"},
      {"Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n", "= stays =3D\n",
       "> = stays =3D\n"},
  };
  for (const auto& c : cases) {
    const SourceArticle src = Source(c.headers, c.body);
    const ComposedText composed = ComposeArticle(kModeFollowup, Settings(), {}, &src, kNow, 2);
    // The colon that ends the attribution and the empty line after the quote are part of the
    // search, so the quote must match from start to end.
    EXPECT_NE(composed.text.find(std::string(":\n") + c.quote + "\n"), std::string::npos) << composed.text;
  }
}

TEST(NewArticleTest, OwnArticleIsRecognised) {
  SourceArticle src = Source("", "x\n");
  // Name and letter case differ from the settings, so only the address, compared without regard to
  // case, can make it the user's own.
  src.lines[1] = "From: Me <ME@home.example>";
  EXPECT_TRUE(ComposeArticle(kModeFollowup, Settings(), {}, &src, kNow, 2).ownArticle);
  const SourceArticle other = Source("", "x\n");
  EXPECT_FALSE(ComposeArticle(kModeFollowup, Settings(), {}, &other, kNow, 2).ownArticle);
}

}  // namespace
