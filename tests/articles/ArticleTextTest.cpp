/*
 * Checks how article text is prepared for display. Header texts are decoded to UTF-8, cut at whole
 * characters and turned with ROT13, and files are loaded into lines by LoadArticleText. The loader
 * tests write a small article file, load it and compare the resulting lines, which ties together
 * header decoding, MIME transfer encodings, charsets and the shortening of large articles.
 * Expected texts are spelled as bytes so that the comparison does not depend on how the source is
 * read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArticleFixture.h"
#include "articles/ArticleText.h"
#include "articles/EncodedWords.h"
#include "articles/Rot13.h"

namespace {

using namespace articletest;

// A header value as it arrives and the UTF-8 text expected from it.
struct HeaderCase {
  const char* raw;
  const char* shown;
};

class HeaderTextTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTextTest, EncodedWordsAreDecodedToUtf8) {
  EXPECT_EQ(DecodeHeaderText(GetParam().raw), GetParam().shown);
}

// Decoding is all or nothing for a word: an unfinished one, or one with the unknown encoding Z,
// stays as sent. An unknown charset does not stop it, and the Q text is still decoded. Some
// literals are split, as in "\x9F" "e", because a hex escape would otherwise take the e as another
// digit.
INSTANTIATE_TEST_SUITE_P(
    Words, HeaderTextTest,
    ::testing::Values(
        HeaderCase{"plain subject", "plain subject"},
        HeaderCase{"=?UTF-8?B?R3LDvMOfZQ==?=", "Gr\xC3\xBC\xC3\x9F" "e"},
        HeaderCase{"=?iso-8859-1?Q?Caf=E9_cr=E8me?=", "Caf\xC3\xA9 cr\xC3\xA8me"},
        HeaderCase{"Re: =?utf-8?q?=C3=A9t=C3=A9?= ok", "Re: \xC3\xA9t\xC3\xA9 ok"},
        HeaderCase{"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},          // blanks between words vanish
        HeaderCase{"=?utf-8?q?a?= x =?utf-8?q?b?=", "a x b"},     // text between them stays
        HeaderCase{"=?koi8-r?B?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        HeaderCase{"=?x-unknown?Q?abc?=", "abc"},
        HeaderCase{"=?utf-8?Q?broken", "=?utf-8?Q?broken"},
        HeaderCase{"=?utf-8?Z?abc?=", "=?utf-8?Z?abc?="},
        HeaderCase{"Caf\xE9", "Caf\xC3\xA9"},                     // raw 8-bit that is not UTF-8
        HeaderCase{"\"J\xC3\xBCrgen\" <j@x>", "\"J\xC3\xBCrgen\" <j@x>"}));

TEST(CutCharacters, NeverCutsInsideACharacter) {
  const std::string s = "\xC3\xA9\xC3\xA9\xE2\x82\xAC" "ab";  // é é € a b
  EXPECT_EQ(CutCharacters(s, 0), "");
  // The count is in characters, not bytes: 1 gives two bytes and 3 gives 2 + 2 + 3 = 7. A count
  // past the end, such as 9 for these five characters, gives the whole text.
  EXPECT_EQ(CutCharacters(s, 1), "\xC3\xA9");
  EXPECT_EQ(CutCharacters(s, 3), "\xC3\xA9\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(CutCharacters(s, 9), s);
  EXPECT_TRUE(IsUtf8(std::string(CutCharacters(s, 2))));
}

TEST(Rot13, TwiceGivesTheTextBackAndLeavesBytesAbove127) {
  const std::string original = "Subject: Hello\n\nWhy did the chicken? Gr\xC3\xBC\xC3\x9F" "e \xFF z\n";
  std::string s = original;
  // Starting at BodyStart keeps the headers out. The same call turns the text back, since 13 + 13
  // is the length of the alphabet.
  Rot13(s, BodyStart(s));
  EXPECT_EQ(s.substr(0, BodyStart(s)), "Subject: Hello\n\n") << "the headers stay readable";
  EXPECT_EQ(s.substr(BodyStart(s)), "Jul qvq gur puvpxra? Te\xC3\xBC\xC3\x9F" "r \xFF m\n");
  Rot13(s, BodyStart(s));
  EXPECT_EQ(s, original);
  std::string sel = original;
  // Headers are turned only when the caller starts inside them, here from 0 up to 7, which covers
  // "Subject".
  Rot13(sel, 0, 7);
  EXPECT_EQ(sel.substr(0, 9), "Fhowrpg: ") << "a selection in the header";
}

TEST(Rot13, OnlyLargeArticlesAsk) {
  EXPECT_EQ(kRot13QuietLines, 512);
  std::string t;
  for (int i = 0; i < 600; ++i) t += "x\n";
  EXPECT_EQ(CountLines(t), 600);
  // A last line without a line end still counts, while an empty text has no lines.
  EXPECT_EQ(CountLines("a\nb"), 2);
  EXPECT_EQ(CountLines(""), 0);
}

class LoaderTest : public TempDirTest {
protected:
  // Uses EXPECT_TRUE because ASSERT_TRUE needs a function that returns void. After a failed load
  // the test goes on with whatever is in `t`.
  ArticleText Load(const std::string& bytes, ArticleTextOptions options = {}) {
    WriteAll(Files("F0000001.TXT"), bytes);
    ArticleText t;
    EXPECT_TRUE(LoadArticleText(Files("F0000001.TXT"), options, t));
    return t;
  }
};

TEST_F(LoaderTest, ALargeArticleKeepsItsHeadTheMarksAndItsLast15Lines) {
  std::string bytes = "Subject: big\r\nFrom: a@b\r\n\r\n";
  int n = 0;
  while (bytes.size() < 70000) bytes += "line " + std::to_string(++n) + std::string(60, 'x') + "\r\n";
  bytes += std::string(300, 'L') + "\r\n";  // a long last line, cut to 130
  // Counts the long line as well, so n is the number of body lines written.
  ++n;
  const ArticleText t = Load(bytes);
  const auto& l = t.lines;
  ASSERT_GT(l.size(), 18u);
  EXPECT_EQ(l[0], "Subject: big");
  std::size_t mark = 0;
  while (mark < l.size() && l[mark] != ">>>>>") ++mark;
  ASSERT_LT(mark + 17, l.size());
  EXPECT_EQ(l[mark + 1], LinesDeletedText(t.linesLeftOut));
  EXPECT_EQ(l[mark + 2], ">>>>>");
  EXPECT_EQ(l.size(), mark + 3 + 15) << "the last 15 lines follow the marks";
  EXPECT_EQ(l.back(), std::string(130, 'L'));
  // The last 15 of n lines run from n - 14 to n, so this is the first line after the marks.
  EXPECT_EQ(l[mark + 3], "line " + std::to_string(n - 14) + std::string(60, 'x'));
  // Every line is either kept, left out, or one of the 15.
  const int headBody = static_cast<int>(mark) - 3;
  // `mark` equals the number of lines before the first ">>>>>". Three of them are the two headers
  // and the empty line, which n does not count, so they are taken off.
  EXPECT_EQ(headBody + t.linesLeftOut + 15, n);
  EXPECT_GT(t.linesLeftOut, 0);
  EXPECT_LE(t.Joined().size(), kArticleTextLimit);
}

TEST_F(LoaderTest, ASmallArticleIsShownWholeWithoutTrailingEmptyLines) {
  const ArticleText t = Load("Subject: s\r\n\r\nbody\r\n\r\n\r\n");
  EXPECT_EQ(t.lines, (std::vector<std::string>{"Subject: s", "", "body"}));
  EXPECT_EQ(t.linesLeftOut, 0);
}

TEST_F(LoaderTest, AnOutboxItemHidesItsIhaveLine) {
  ArticleTextOptions o;
  o.skipFirstLine = true;
  const ArticleText t = Load("IHAVE <abc@x>\r\nSubject: s\r\n\r\nbody\r\n", o);
  EXPECT_EQ(t.lines.front(), "Subject: s");
  // The line is hidden but still read: the id comes from it, with its angle brackets.
  EXPECT_EQ(t.messageId, "<abc@x>");
}

TEST_F(LoaderTest, TextPartsAreShownDecodedInTheirCharset) {
  // The "=" at the end of the line is a soft break of quoted-printable, so "tr" and "\xE8s" join
  // into one word and the two raw lines become one.
  const ArticleText qp = Load(
      "Subject: =?utf-8?q?=C3=A9t=C3=A9?=\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\nCaf=E9 au lait, tr=\r\n=E8s bon\r\n");
  EXPECT_EQ(qp.lines[0], "Subject: \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(qp.lines.back(), "Caf\xC3\xA9 au lait, tr\xC3\xA8s bon");

  const ArticleText b64 = Load(
      "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n boundary=\"XYZ\"\r\n\r\n"
      "preamble\r\n--XYZ\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "R3LDvMOfZSBhdXMgS8O2bG4K\r\n--XYZ\r\nContent-Type: application/octet-stream\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nAAECAw==\r\n--XYZ--\r\n");
  // Only the text part's content changes. Boundaries, part headers and the preamble stay as they
  // were, and even the transfer encoding header still says base64 above the decoded line.
  const std::vector<std::string> expected = {
      "Subject: s", "MIME-Version: 1.0", "Content-Type: multipart/mixed;", " boundary=\"XYZ\"", "", "preamble",
      "--XYZ", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: base64", "",
      "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln", "--XYZ", "Content-Type: application/octet-stream",
      "Content-Transfer-Encoding: base64", "", "AAECAw==", "--XYZ--"};
  EXPECT_EQ(b64.lines, expected) << "a binary part stays encoded for the decoder";

  // 0x93 and 0x94 are curly quotes in windows-1252 but control codes in ISO 8859-1, so this fails
  // if the named charset is not used.
  const ArticleText latin = Load("Subject: s\r\nContent-Type: text/plain; charset=windows-1252\r\n\r\n\x93quoted\x94\r\n");
  EXPECT_EQ(latin.lines.back(), "\xE2\x80\x9Cquoted\xE2\x80\x9D");
  const ArticleText raw = Load("Subject: s\r\n\r\nna\xEFve\r\n");
  EXPECT_EQ(raw.lines.back(), "na\xC3\xAFve") << "unlabelled 8-bit text";
}

TEST_F(LoaderTest, AMissingFileShowsTheFileError) {
  ArticleText t;
  EXPECT_FALSE(LoadArticleText(Files("F0000099.TXT"), {}, t));
  EXPECT_EQ(BoxesWith("F0000099.TXT"), 1);
}

}  // namespace
