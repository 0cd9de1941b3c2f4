// The small rules of composing as tables: reply subjects, References,
// the newsgroup and message-id scanners, Message-ID domains, short names
// and subject suffixes, encoded words, folding and flowed text.
#include <gtest/gtest.h>

#include "compose/AttachmentEncoding.h"
#include "compose/AttachmentName.h"
#include "compose/EncodedWords.h"
#include "compose/FlowedText.h"
#include "compose/HeaderFolding.h"
#include "compose/MessageId.h"
#include "compose/NewsgroupScanner.h"
#include "compose/References.h"
#include "compose/ReplySubject.h"

namespace {

// Leading reply and forward markers are stripped, with or without a count such as [3], ^3 or {12},
// and a single "Re: " is put in front of the rest. "Results: 5" only begins like a marker and
// stays whole. When nothing is left the reply is empty, not a lone marker.
TEST(ReplySubjectTest, MarkersFoldIntoOneRe) {
  struct Case {
    const char* source;
    const char* reply;
  } cases[] = {
      {"Test", "Re: Test"},
      {"Re: Test", "Re: Test"},
      {"Re: RE: re[3]: Test", "Re: Test"},
      {"Re: Re[2]: Fwd: Hello", "Re: Hello"},
      {"Re^3: x", "Re: x"},
      {"FW: (2): news", "Re: (2): news"},  // "(2):" alone is no marker
      {"Fwd: Re{12} : news", "Re: news"},
      {"Results: 5", "Re: Results: 5"},
      {"Re:", ""},
      {"", ""},
      {"a\tb", "Re: a b"},
      {"Re: tabbed\there", "Re: tabbed here"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplySubjectFor(c.source), c.reply) << c.source;
  // As the checks apply it to a typed subject.
  EXPECT_EQ(NormalizeReplySubject("Plain subject"), "Plain subject");
  EXPECT_EQ(NormalizeReplySubject("Re: re: twice"), "Re: twice");
}

// Negative results are verdicts, the others are the index where scanning stopped. In "misc..test"
// the second dot is at 5. An error found only at the end gives the length: 10 for the comma that
// ends "misc.test,", 7 for "123.456", where no part has a letter.
TEST(NewsgroupScannerTest, ValuesAndErrors) {
  struct Case {
    const char* value;
    int result;
    const char* rewritten;
    int groups;
  } cases[] = {
      {"misc.test", kCheckAccepted, "misc.test", 1},
      {"Misc.Test,alt.Test", kCheckAccepted, "Misc.Test,alt.Test", 2},  // mixed case without blanks stays
      {"Misc.Test, alt.test", kCheckRewritten, "misc.test,alt.test", 2},
      {"alt.fan_club", kCheckAccepted, "alt.fan_club", 1},
      {"alt.2600", kCheckAccepted, "alt.2600", 1},                       // digit-only parts of a named group
      {"comp.lang.c++", kCheckAccepted, "comp.lang.c++", 1},
      {"", kCheckEmpty, "", 0},
      {".misc", 0, "", 0},
      {"misc..test", 5, "", 0},
      {"misc.test,", 10, "", 0},
      {"misc test", 4, "", 0},
      {"misc.test ,a.b", 9, "", 0},
      {"123.456", 7, "", 0},
      {"misc.te$t", 7, "", 0},
  };
  for (const auto& c : cases) {
    std::string out;
    // No valid count is -1, so a count that was never set shows up in the comparison.
    int groups = -1;
    const int r = CheckNewsgroups(c.value, out, groups);
    EXPECT_EQ(r, c.result) << c.value;
    // The output and the count are compared only for accepted and rewritten values. In the error
    // rows these two columns are fillers.
    if (r < 0 && r != kCheckEmpty) {
      EXPECT_EQ(out, c.rewritten) << c.value;
      EXPECT_EQ(groups, c.groups) << c.value;
    }
  }
}

TEST(NewsgroupScannerTest, FollowupToTakesPosterOrOneGroup) {
  std::string out;
  EXPECT_EQ(CheckFollowupTo("poster", out), kCheckAccepted);
  EXPECT_EQ(CheckFollowupTo("POSTER", out), kCheckAccepted);
  EXPECT_EQ(CheckFollowupTo("misc.test", out), kCheckAccepted);
  EXPECT_EQ(CheckFollowupTo("misc.test,alt.test", out), 9);  // at the comma
  // The word poster must stand alone: 6 is the index of the blank after it.
  EXPECT_EQ(CheckFollowupTo("poster x", out), 6);
}

// The result is the index of the first character that doesn't fit. A part after a hyphen can't be
// empty or begin with a digit, so both "X-2nd-Try" and "X-: a" stop at 2. A blank before the colon
// is an error too.
TEST(NewsgroupScannerTest, HeaderNames) {
  struct Case {
    const char* line;
    int result;
  } cases[] = {
      {"X-Face: abc", kCheckAccepted}, {"Keywords: x", kCheckAccepted}, {"X-2nd-Try: y", 2},
      {"X_Face: a", 1},                {"-X: a", 0},                    {"X-: a", 2},
      {"Nocolon here", 7},             {"X : a", 1},                    {"1X: a", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckHeaderName(c.line), c.result) << c.line;
}

TEST(MessageIdTest, Checks) {
  struct Case {
    const char* value;
    int result;
  } cases[] = {
      {"<abc$d@news.example.com>", kCheckAccepted},
      {"<part1.x+y/z@host.example>", kCheckAccepted},
      {"<a@1.2.3.4>", kCheckAccepted},
      {"abc@host>", 0},
      {"<abc>", 4},
      {"<a@host.example> x", 16},
      {"<a@host.example", 15},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckMessageId(c.value), c.result) << c.value;
}

TEST(MessageIdTest, GeneratedIdAndItsDomain) {
  // Time 64 is "AB" least significant first; the sum of "A" (65) + file 2 + group 1 is 68 = "EB".
  EXPECT_EQ(MakeMessageId(64, {"A"}, 2, 1, "news.example"), "<AB$EB@news.example>");
  // Zero is still written as one digit, so neither part of the id is ever empty.
  EXPECT_EQ(MakeMessageId(0, {}, 0, 0, "h.example"), "<A$A@h.example>");
  // The names go into the id only as a sum, so a non-ASCII letter in one of them doesn't make the
  // id invalid.
  EXPECT_EQ(CheckMessageId(MakeMessageId(1700000000, {"Jörg", "me@x.example"}, 5, 3, "h.example")), kCheckAccepted);
  // A port and outer blanks are dropped. An IPv6 address is taken only in brackets, and a name
  // with a blank inside gives no domain at all.
  struct Case {
    const char* server;
    const char* domain;
  } cases[] = {
      {"news.example.com", "news.example.com"}, {"news.example.com:119", "news.example.com"},
      {"127.0.0.1:5119", "127.0.0.1"},          {" news.example ", "news.example"},
      {"[::1]:119", "[::1]"},                   {"::1", ""},
      {"", ""},                                 {"bad host", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageIdDomain(c.server), c.domain) << c.server;
}

// Makes ids of 59 characters, or 60 when the number has two digits, joined by single blanks. The
// dot after the number keeps a search for "<id2." from matching "<id25.".
std::string Ids(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += (out.empty() ? "" : " ") + std::string("<id") + std::to_string(i) + "." + std::string(40, 'x') + "@host.example>";
  return out;
}

TEST(ReferencesTest, CleanedAndTrimmedKeepingFirstAndLatest) {
  EXPECT_EQ(TrimReferences("<a@b.example>  \t<c@d.example>"), "<a@b.example> <c@d.example>");
  // Loose words, an id without @ and an id that is never closed are all dropped.
  EXPECT_EQ(TrimReferences("junk <bad> <a@b.example> <x"), "<a@b.example>");
  EXPECT_EQ(TrimReferences("none"), "");
  EXPECT_EQ(FollowupReferences("", "<m@h.example>"), "<m@h.example>");
  // The source's own references are cleaned in the same way before its message id is added at the
  // end.
  EXPECT_EQ(FollowupReferences("x <r@h.example>", "<m@h.example>"), "<r@h.example> <m@h.example>");

  // 1100 characters and more: the first and the latest ids stay, a gap of three blanks.
  const std::string all = Ids(1, 25);
  // 9 ids of 59, 16 of 60 and 24 blanks make 1515 characters, enough to force trimming.
  ASSERT_GT(all.size(), 1100u);
  const std::string trimmed = TrimReferences(all);
  EXPECT_LE(trimmed.size(), kReferencesLimit);
  EXPECT_EQ(trimmed.find("<id1."), 0u);
  EXPECT_NE(trimmed.find("<id25."), std::string::npos);
  EXPECT_NE(trimmed.find("<id24."), std::string::npos);
  // Ids are dropped from right after the first one, so the second is the first to go.
  EXPECT_EQ(trimmed.find("<id2."), std::string::npos);
  const std::size_t gap = trimmed.find("   ");
  ASSERT_NE(gap, std::string::npos);
  // The dropped ids leave one gap, not one each: the search goes on behind it and finds no other.
  EXPECT_EQ(trimmed.find("   ", gap + 3), std::string::npos);
  // Of ids too long for the limit even four latest stay, never cut inside an id.
  std::string huge;
  // Each id is 252 characters long. The first and the four latest make 1260 without blanks, so the
  // size isn't compared with the limit here.
  for (int i = 0; i < 8; ++i) huge += "<" + std::string(240, char('a' + i)) + "@h.example> ";
  const std::string kept = TrimReferences(huge);
  EXPECT_EQ(kept.find("<aaaa"), 0u);
  for (char c : {'e', 'f', 'g', 'h'}) EXPECT_NE(kept.find(std::string(240, c)), std::string::npos) << c;
  EXPECT_EQ(kept.find(std::string(240, 'b')), std::string::npos);
}

TEST(AttachmentNameTest, ShortNamesAndSubjectSuffix) {
  // The extension is taken after the first dot of the file name, not the last, and cut to three
  // characters. The part before it is cut to eight.
  EXPECT_EQ(MakeShortName("/home/u/My Report.final.doc"), "My Repor.fin");
  // A name without an extension still gets its dot.
  EXPECT_EQ(MakeShortName("README"), "README.");
  EXPECT_EQ(MakeShortName("C:\\dir\\photo.jpeg"), "photo.jpe");
  EXPECT_EQ(MakeShortName("a/b.c"), "b.c");

  std::string text = "From: a@b.example\nSubject: Hello\n\nbody\n";
  std::size_t caret = text.size();
  // The 3 is the number of header lines with the blank one included, so a Subject line in the body
  // would not count.
  AddSubjectSuffix(text, 3, "NAME.EXT", &caret);
  EXPECT_EQ(text, "From: a@b.example\nSubject: Hello - NAME.EXT (1/1)\n\nbody\n");
  // The caret stood behind the Subject line, so it moves along with the 17 characters put in.
  EXPECT_EQ(caret, text.size());
  RemoveSubjectSuffix(text, 3, "NAME.EXT", &caret);
  EXPECT_EQ(text, "From: a@b.example\nSubject: Hello\n\nbody\n");
  // An empty subject gets the suffix without the leading " - ", and removing it must restore the
  // empty field exactly.
  std::string empty = "Subject: \n\n";
  AddSubjectSuffix(empty, 2, "NAME.EXT");
  EXPECT_EQ(empty, "Subject: NAME.EXT (1/1)\n\n");
  RemoveSubjectSuffix(empty, 2, "NAME.EXT");
  EXPECT_EQ(empty, "Subject: \n\n");
}

TEST(AttachmentEncodingTest, LinesOfEachEncoding) {
  unsigned char bytes[100];
  for (int i = 0; i < 100; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  // A uuencoded line starts with its byte count plus 32 as a character: 45 gives 77, 'M', and 10
  // gives 42, '*'. The 45 bytes become 60 characters, 61 with the count.
  EXPECT_EQ(EncodeLine(LineEncoding::Uu, bytes, 45)[0], 'M');
  EXPECT_EQ(EncodeLine(LineEncoding::Uu, bytes + 90, 10)[0], '*');
  EXPECT_EQ(EncodeLine(LineEncoding::Uu, bytes, 45).size(), 61u);
  const unsigned char four[] = {'a', 'b', 'c', 'd'};
  // Three bytes fill a group of four characters. The fourth byte needs a group of its own, padded
  // with two equals signs.
  EXPECT_EQ(EncodeLine(LineEncoding::Base64, four, 4), "YWJjZA==");
  EXPECT_EQ(EncodeLine(LineEncoding::Base64, bytes, 45).size(), 60u);
  // Zero would be a blank by the plus 32 rule. The grave accent replaces it because blanks at a
  // line end are easily lost on the way.
  EXPECT_EQ(EncodedChar(LineEncoding::Uu, 0), '`');
  EXPECT_EQ(EncodedChar(LineEncoding::Xx, 0), '+');
  EXPECT_EQ(EncodedChar(LineEncoding::Xx, 63), 'z');
  EXPECT_EQ(Base64Encode("Man"), "TWFu");
}

TEST(EncodedWordsTest, NonAsciiGoesAsEncodedWords) {
  EXPECT_EQ(EncodeUnstructured("plain text"), "plain text");
  EXPECT_EQ(EncodeUnstructured("Grüße aus Köln"), "=?UTF-8?B?R3LDvMOfZQ==?= aus =?UTF-8?B?S8O2bG4=?=");
  // Neighbouring words share one run, the blank inside it.
  EXPECT_EQ(EncodeUnstructured("Äpfel Öl"), "=?UTF-8?B?w4RwZmVsIMOWbA==?=");
  // Long runs split between characters into words of at most 75.
  std::string longText;
  // 80 bytes in UTF-8 make 108 Base64 characters, too many for one word.
  for (int i = 0; i < 40; ++i) longText += "é";
  const std::string encoded = EncodeUnstructured(longText);
  for (std::size_t at = 0; at < encoded.size();) {
    std::size_t end = encoded.find(' ', at);
    if (end == std::string::npos) end = encoded.size();
    EXPECT_LE(end - at, 75u);
    // After the last word this goes past the end of the text, which stops the loop.
    at = end + 1;
  }
  // Only the display name is encoded, without its quotes, as quotes inside an encoded word would
  // become part of the name. The address itself must stay readable for servers.
  EXPECT_EQ(EncodeAddressList("\"Jörg Müller\" <j@x.example>, plain@x.example"),
            "=?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <j@x.example>, plain@x.example");
  EXPECT_EQ(EncodeAddressList("j@x.example (Jörg)"), "j@x.example (=?UTF-8?B?SsO2cmc=?=)");
  EXPECT_EQ(EncodeHeaderLine("Newsgroups: misc.test"), "Newsgroups: misc.test");
  EXPECT_EQ(EncodeHeaderLine("Subject: Grüße"), "Subject: =?UTF-8?B?R3LDvMOfZQ==?=");
}

TEST(HeaderFoldingTest, LongLinesFoldAtBlanksAndNothingIsCut) {
  // The header name and six ids with their blanks come to 371 characters, with a blank often
  // enough for each piece to fit.
  const std::string line = "References: " + Ids(1, 6);
  const auto folded = FoldHeaderLine(line);
  ASSERT_GT(folded.size(), 1u);
  std::string joined;
  for (const auto& f : folded) {
    EXPECT_LE(f.size(), kFoldColumn) << f;
    joined += f;
  }
  EXPECT_EQ(joined, line);
  // A fold comes before a blank, which then starts the next line and marks it as a continuation.
  // As nothing is added or removed, joining the pieces gives the line back.
  for (std::size_t i = 1; i < folded.size(); ++i) EXPECT_EQ(folded[i][0], ' ');
  // The only blank is the one after the header name. Folding there would leave the first line
  // without a value, so the line stays too long.
  const std::string unbreakable = "X-Long: " + std::string(200, 'x');
  EXPECT_EQ(FoldHeaderLine(unbreakable), std::vector<std::string>{unbreakable});
  EXPECT_EQ(FoldHeaderLine("Subject: short"), std::vector<std::string>{"Subject: short"});
}

TEST(FlowedTextTest, WrapsQuoteAwareAndUnflowsBack) {
  const std::string longLine =
      "This is a long line of text that certainly goes beyond the wrapping column of seventy-six characters.";
  const FlowedBody plain = WrapFlowed({"short", longLine}, 40);
  EXPECT_TRUE(plain.flowed);
  for (std::size_t i = 1; i + 1 < plain.lines.size(); ++i) {
    EXPECT_EQ(plain.lines[i].back(), ' ');
    EXPECT_LE(plain.lines[i].size(), 41u);
  }
  EXPECT_EQ(UnflowLines(plain.lines), (std::vector<std::string>{"short", longLine}));

  const FlowedBody quoted = WrapFlowed({"> " + longLine}, 40);
  // Every piece repeats the quote mark, so it stays a quote for readers that don't join lines.
  // Joining takes the repeated marks out again.
  for (const auto& l : quoted.lines) EXPECT_EQ(l.compare(0, 2, "> "), 0) << l;
  EXPECT_EQ(UnflowLines(quoted.lines), std::vector<std::string>{"> " + longLine});

  // Untouched lines lose trailing blanks once the text is flowed; the
  // signature separator keeps its blank; "From " is stuffed.
  const FlowedBody mixed = WrapFlowed({"trailing  ", "-- ", "From here", longLine}, 40);
  EXPECT_EQ(mixed.lines[0], "trailing");
  EXPECT_EQ(mixed.lines[1], "-- ");
  EXPECT_EQ(mixed.lines[2], " From here");
  // Nothing to wrap: the lines as they are.
  const FlowedBody none = WrapFlowed({"a ", "b"}, 76);
  // The trailing blank of "a " would be read as a soft break in flowed text, so an unwrapped text
  // must not be marked as flowed.
  EXPECT_FALSE(none.flowed);
  EXPECT_EQ(none.lines, (std::vector<std::string>{"a ", "b"}));
  // A line without blanks stays whole.
  EXPECT_EQ(WrapFlowed({std::string(100, 'x')}, 40).lines, std::vector<std::string>{std::string(100, 'x')});
}

}  // namespace
