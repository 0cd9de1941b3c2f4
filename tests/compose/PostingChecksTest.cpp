// The posting checks: header lines normalised in place, the body counted,
// and the questions asked in their order with their codes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "compose/PostingChecks.h"

namespace {

// Two high bits that a plain post must hand back unchanged in destinations. Mail adds 0x80000000
// on top, so this mask has to leave that bit clear for the two to be told apart.
constexpr std::uint32_t kServers = 0x60000000u;

// What one run leaves behind: the text after any edits, the outcome, and the question codes in the
// order they came.
struct Checked {
  std::string text;
  CheckOutcome out;
  std::vector<int> asked;
};

// Checks `text`; each code is answered from `answers` (default: 1).
Checked Check(std::string text, std::map<int, int> answers = {}, bool attachment = false) {
  Checked run;
  CheckInput input;
  input.postingServers = kServers;
  input.hasAttachment = attachment;
  input.crosspostLimit1 = 10;
  // The code is recorded before its answer is looked up, so a question no test foresaw is still
  // answered with 1 but shows up in `asked`.
  run.out = CheckAndSummarize(text, input, [&](int code, std::size_t) {
    run.asked.push_back(code);
    auto it = answers.find(code);
    return it == answers.end() ? 1 : it->second;
  });
  // CheckAndSummarize edits its argument in place, so the text is copied only after the call.
  run.text = text;
  return run;
}

// The first `quoted` lines start with "> " and the rest with "own": Body(5, 4) gives four quoted
// lines and one own line.
std::string Body(int lines, int quoted) {
  std::string out;
  for (int i = 0; i < lines; ++i) out += (i < quoted ? "> quoted " : "own ") + std::to_string(i) + "\n";
  return out;
}

// Ends with the blank line that closes the header, so a body can be appended directly. A test that
// wants one more header line must first cut off the last newline.
const std::string kPost = "From: me@host.example\nNewsgroups: misc.test\nSubject: s\n\n";

// Each header is added as a fourth line below three good ones, which must come through untouched.
// A lone group name keeps its capitals, while the list of two comes out in lower case with the
// blank after the comma gone.
TEST(PostingChecksTest, HeaderLinesAreNormalisedInPlace) {
  struct Case {
    const char* header;
    const char* result;  // the header line afterwards; "" when removed
  } cases[] = {
      {"newsgroups:   Misc.Test", "Newsgroups: Misc.Test"},
      {"Newsgroups: Misc.Test, Alt.Test", "Newsgroups: misc.test,alt.test"},
      {"to: \"Some One\" <one@host.example>, two@host.example (Two)", "To: one@host.example, two@host.example"},
      {"Keywords: ", ""},
      {"Summary:", ""},
      {"subject: Re: re[2]: x", "Subject: Re: x"},
      {"X-Face:    abc", "X-Face: abc"},
      {"reply-to: user@163.com", "Reply-To: user@163.com"},
      {"Mail-Copies-To: never", "Mail-Copies-To: never"},
      {"References: junk <a@b.example>", "References: <a@b.example>"},
  };
  for (const auto& c : cases) {
    const Checked run = Check("From: me@host.example\nNewsgroups: misc.test\nSubject: s\n" + std::string(c.header) +
                          "\n\nbody\n");
    EXPECT_TRUE(run.out.ok) << c.header;
    // A removed header takes its line break with it; otherwise a blank line would be left over and
    // end the header early.
    const std::string expected = std::string(c.result).empty() ? "" : std::string(c.result) + "\n";
    EXPECT_EQ(run.text, "From: me@host.example\nNewsgroups: misc.test\nSubject: s\n" + expected + "\nbody\n")
        << c.header;
    // Normalising is silent: none of these rewrites may raise a question.
    EXPECT_TRUE(run.asked.empty()) << c.header;
  }
}

// The same faulty Followup-To line appears with both answers: 1 stops the check with the caret at
// the fault, -1 lets it go on to success.
TEST(PostingChecksTest, SyntaxErrorsAskAndStopOrKeepTheLine) {
  struct Case {
    const char* header;
    int answer;  // to "Please correct the syntax error"
    bool ok;
    std::size_t caretInLine;  // where the caret stops, within the faulty line
  } cases[] = {
      {"From: me@host.example.123", 1, false, 22},  // an all-digit last label
      {"Followup-To: a.b,c.d", 1, false, 16},
      {"Message-ID: abc@host", 1, false, 12},
      {"Bad Header: x", 1, false, 3},
      {"To: a@b.example, <broken", 1, false, 24},
      {"Followup-To: a.b,c.d", -1, true, 0},  // Cancel keeps the line as typed
  };
  for (const auto& c : cases) {
    // Dropping the blank line of kPost reopens the header, so the faulty line starts at offset
    // kPost.size() - 1.
    const std::string text = kPost.substr(0, kPost.size() - 1) + c.header + "\n\nbody\n";
    const Checked run = Check(text, {{kConfirmSyntaxError, c.answer}});
    // An assertion that ends the test, because the next line reads asked[0] and needs it to exist.
    ASSERT_EQ(run.asked.size(), 1u) << c.header;
    EXPECT_EQ(run.asked[0], kConfirmSyntaxError);
    EXPECT_EQ(run.out.ok, c.ok) << c.header;
    if (!c.ok) {
      // The outcome's caret is an offset into the whole text, so the start of the faulty line is
      // added to the position within it.
      EXPECT_EQ(run.out.caret, kPost.size() - 1 + c.caretInLine) << c.header;
    } else {
      EXPECT_NE(run.text.find(c.header), std::string::npos);
      EXPECT_FALSE(run.out.hasFollowupTo);  // a kept faulty line does not count
    }
  }
}

// The label "163" is all digits but not the last one, unlike the ".123" that fails above. With a
// To line and no Newsgroups, only the mail bit is set and none of kServers.
TEST(PostingChecksTest, DigitOnlyDomainLabelsPass) {
  const Checked run = Check("From: me@163.com\nTo: user@163.com\nSubject: s\n\nbody\n");
  EXPECT_TRUE(run.out.ok);
  EXPECT_TRUE(run.asked.empty());
  EXPECT_EQ(run.out.destinations, 0x80000000u);
}

// Each row gives a text, the answers that differ from 1, and the exact questions expected.
// Neighbouring rows hold the limits: 14 quoted lines of 30 ask and 13 do not; 81 characters ask
// and 80 do not. Eighty "é" take 160 bytes yet pass, so length is counted in characters.
TEST(PostingChecksTest, DecisionsInTheirOrder) {
  struct Case {
    std::string name, text;
    std::map<int, int> answers;
    std::vector<int> asked;
    bool ok, addHeaders;
    // Compared only when `ok` is true; rows that are refused carry 0 here as filler.
    std::uint32_t destinations;
  };
  // Neither group list ends with the blank line, so a row can still append Followup-To before
  // closing the header with its own "\n".
  const std::string sevenGroups = "From: me@host.example\nNewsgroups: a.a,b.b,c.c,d.d,e.e,f.f,g.g\nSubject: s\n";
  const std::string elevenGroups = "From: me@host.example\nNewsgroups: a.a,b.b,c.c,d.d,e.e,f.f,g.g,h.h,i.i,j.j,k.k\nSubject: s\n";
  const std::string mail = "From: me@host.example\nTo: you@host.example\nSubject: s\n\n";
  std::vector<Case> cases = {
      {"plain post", kPost + "body\n", {}, {}, true, false, kServers},
      {"post and mail", "From: me@host.example\nNewsgroups: misc.test\nCc: a@host.example\nSubject: s\n\nx\n", {}, {},
       true, false, kServers | 0x80000000u},
      {"empty post", kPost, {}, {kConfirmNothingToPost}, false, false, 0},
      {"empty mail sent", mail, {}, {kConfirmSendEmptyEmail}, true, false, 0x80000000u},
      {"empty mail kept", mail, {{kConfirmSendEmptyEmail, 0}}, {kConfirmSendEmptyEmail, kConfirmNothingToPost}, false,
       false, 0},
      {"no destination", "From: me@host.example\nSubject: s\n\nbody\n", {}, {kConfirmNoDestination}, false, true, 0},
      {"no subject", "From: me@host.example\nNewsgroups: misc.test\n\nbody\n", {}, {kConfirmNoSubject}, false, false, 0},
      {"all quoted", kPost + Body(5, 4), {}, {kConfirmAllQuoted}, false, false, 0},
      {"mostly quoted, 30 lines of which 14", kPost + Body(30, 14), {{kConfirmMostlyQuoted, 0}}, {kConfirmMostlyQuoted},
       false, false, 0},
      {"mostly quoted allowed", kPost + Body(30, 14), {}, {kConfirmMostlyQuoted}, true, false, kServers},
      {"13 of 30 quoted", kPost + Body(30, 13), {}, {}, true, false, kServers},
      {"short mostly quoted", kPost + Body(20, 9), {}, {}, true, false, kServers},
      {"spam filter", elevenGroups + "\nbody\n", {{kConfirmSpamFilter, 0}}, {kConfirmSpamFilter}, false, false, 0},
      {"seven groups", sevenGroups + "\nbody\n", {}, {kConfirmCrosspost}, false, true, 0},
      {"seven groups go on", sevenGroups + "\nbody\n", {{kConfirmCrosspost, 0}}, {kConfirmCrosspost}, true, false,
       kServers},
      {"seven groups with Followup-To", sevenGroups + "Followup-To: a.a\n\nbody\n", {}, {}, true, false, kServers},
      {"80 characters", kPost + std::string(80, 'x') + "\n", {}, {}, true, false, kServers},
      {"81 characters", kPost + std::string(81, 'x') + "\n", {{kConfirmLongLines, 0}}, {kConfirmLongLines}, false,
       false, 0},
      {"81 characters wrapped at blanks", kPost + std::string(40, 'x') + " " + std::string(40, 'y') + "\n", {}, {}, true,
       false, kServers},
      {"80 characters of UTF-8", kPost + [] { std::string s; for (int i = 0; i < 80; ++i) s += "é"; return s; }() + "\n",
       {}, {}, true, false, kServers},
  };
  for (auto& c : cases) {
    Checked run;
    {
      std::string text = c.text;
      CheckInput input;
      input.postingServers = kServers;
      input.crosspostLimit1 = 10;
      // Chosen by the row's name, so renaming that row would silently turn wrapping off. Its body
      // is 40 + 1 + 40 = 81 characters with one blank to break at, and wrapping at 76 avoids the
      // long line question.
      input.wrapColumn = c.name == "81 characters wrapped at blanks" ? 76 : 0;
      run.out = CheckAndSummarize(text, input, [&](int code, std::size_t) {
        run.asked.push_back(code);
        auto it = c.answers.find(code);
        return it == c.answers.end() ? 1 : it->second;
      });
      run.text = text;
    }
    // Comparing whole vectors checks the order and the number of questions, not just that a code
    // turned up.
    EXPECT_EQ(run.asked, c.asked) << c.name;
    EXPECT_EQ(run.out.ok, c.ok) << c.name;
    EXPECT_EQ(run.out.startAddHeaders, c.addHeaders) << c.name;
    if (c.ok) {
      EXPECT_EQ(run.out.destinations, c.destinations) << c.name;
    }
  }
}

// The default answer 1 to the missing subject question adds an empty Subject as the last header
// line. "Subject: " is 9 characters long, so the caret lands where the user would type.
TEST(PostingChecksTest, MissingSubjectIsInsertedWithTheCaretAfterIt) {
  const Checked run = Check("From: me@host.example\nNewsgroups: misc.test\n\nbody\n");
  EXPECT_EQ(run.text, "From: me@host.example\nNewsgroups: misc.test\nSubject: \n\nbody\n");
  EXPECT_EQ(run.out.caret, run.text.find("Subject: ") + 9);
}

// Without the attachment the same text is the "empty post" row above, which is stopped with
// kConfirmNothingToPost.
TEST(PostingChecksTest, AnAttachmentIsSomethingToSend) {
  const Checked run = Check(kPost, {}, true);
  EXPECT_TRUE(run.out.ok);
  EXPECT_TRUE(run.asked.empty());
}

TEST(PostingChecksTest, CountsAndMessageId) {
  const Checked run = Check("From: me@host.example\nNewsgroups: misc.test\nSubject: s\nMessage-ID: <own@host.example>\n\n"
                        "> q\nline two\nlast without break");
  EXPECT_TRUE(run.out.ok);
  // The last line counts here although it has no line break, while longestLine below passes over
  // its 18 characters.
  EXPECT_EQ(run.out.bodyLines, 3);
  EXPECT_EQ(run.out.quotedLines, 1);
  EXPECT_EQ(run.out.longestLine, 8);  // "line two": the last line has no break
  EXPECT_EQ(run.out.messageId, "<own@host.example>");
  EXPECT_EQ(run.out.groupCount, 1);
}

}  // namespace
