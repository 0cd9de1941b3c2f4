/*
 * Feeds article subjects to ParseSubject and checks the flags, file name, extension, part numbers
 * and starred text that come back. Later parse tests hand the result to OverviewPartFields or
 * ArticlePartFields, which reduce it to the flags, part, count and root kept in an article. The
 * root is a Crc16 over the starred text, so the checksum is tested too, against a known check
 * value and a bitwise reference. SamePost rests on the whole chain: it compares articles whose
 * fields were all derived from parsed subjects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "articles/Crc16.h"
#include "articles/Subject.h"

namespace {

struct Case {
  const char* subject;
  std::uint32_t flags;  // every PS_ bit expected
  const char* name;
  const char* extension;
  std::uint32_t partNo, partCount;
  const char* starred;
};

// The starred text is the subject with the accepted part number replaced by a star, so parts 3 and
// 4 of one post give the same text. A later pair wins over an earlier one: "File 1 of 3 -
// beach.gif [1/4]" yields 1 of 4. Rows with 0 and 0 have no accepted pair, and their slash digits
// stay in the starred text.
const Case kCases[] = {
    {"holiday.jpg (03/12)", PS_PART | PS_NAME | PS_AFTER_NAME | PS_SLASH, "holiday", "jpg", 3, 12,
     "holiday.jpg (*/12)"},
    {"Pictures 2 of 5", PS_PART, "Pictures", "", 2, 5, "Pictures * of 5"},
    {"Pictures 2 off 5", 0, "off", "", 0, 0, "Pictures 2 off 5"},
    {"Pictures 2 OF 5", PS_PART, "Pictures", "", 2, 5, "Pictures * OF 5"},
    {"Disk 1/2 - backup.zip (07/30)", PS_PART | PS_NAME | PS_AFTER_NAME | PS_SLASH, "backup", "zip", 7,
     30, "Disk 1/2 - backup.zip (*/30)"},
    {"report 1/2/2003", 0, "report", "", 0, 0, "report 1/2/2003"},
    {"set.part01.rar (01/20)", PS_PART | PS_NAME | PS_SLASH, "set", "part01", 1, 20,
     "set.part01.rar (*/20)"},
    {"01.jpg", PS_NAME, "01", "jpg", 0, 0, "01.jpg"},
    {"Pictures - File 1 of 3 - beach.gif [1/4]", PS_PART | PS_NAME | PS_AFTER_NAME | PS_SLASH, "beach",
     "gif", 1, 4, "Pictures - File 1 of 3 - beach.gif [*/4]"},
    // A keyword only counts when a separator follows it.
    {"File1 2/9", PS_PART | PS_SLASH, "File1", "", 2, 9, "File1 */9"},
    {"party (3/4) x", PS_PART | PS_SLASH, "x", "", 3, 4, "party (*/4) x"},
    {"disc (3/4) x", PS_SLASH, "x", "", 0, 0, "disc (3/4) x"},
    // A disqualified pair still leaves the slash form noted.
    {"PART (3/4)", PS_SLASH, "PART", "", 0, 0, "PART (3/4)"},
    // Split-archive volumes are known extensions; a numbered volume moves the star.
    {"movie.r07 (8/50)", PS_PART | PS_NAME | PS_AFTER_NAME | PS_SLASH, "movie", "r07", 8, 50,
     "movie.r07 (*/50)"},
    {"file.rar.001", PS_NAME, "file", "rar", 0, 0, "file.rar.*"},
    {"file.xyz (1/2)", PS_PART | PS_SLASH, "file", "", 1, 2, "file.xyz (*/2)"},
    // Runs of spaces collapse, the subject ends at a tab.
    {"a   b  (1/2)\tignored 3/4", PS_PART | PS_SLASH, "b", "", 1, 2, "a b (*/2)"},
    {"", 0, "", "", 0, 0, ""},
    // A slash inside a word restarts it.
    {"dir/pic.gif [2/3]", PS_PART | PS_NAME | PS_AFTER_NAME | PS_SLASH, "/pic", "gif", 2, 3,
     "dir/pic.gif [*/3]"},
    {"big (1/300)", PS_PART | PS_SLASH, "big", "", 1, 300, "big (*/300)"},
};

TEST(ParseSubject, TableOfSubjects) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.subject);
    SubjectParse r;
    ParseSubject(c.subject, r);
    // The whole flag word is compared, so an unexpected extra bit fails a row just as a missing
    // one does.
    EXPECT_EQ(r.flags, c.flags) << std::hex << r.flags;
    EXPECT_STREQ(r.name, c.name);
    EXPECT_STREQ(r.extension, c.extension);
    EXPECT_EQ(r.partNo, c.partNo);
    EXPECT_EQ(r.partCount, c.partCount);
    EXPECT_STREQ(r.starred, c.starred);
    EXPECT_EQ(r.starredLength, std::strlen(c.starred));
  }
}

TEST(ParseSubject, ThreeIndicatorsAreTwiceFourAreAmbiguous) {
  SubjectParse r;
  ParseSubject("a (1/3) b (2/3) c (3/3)", r);
  // PS_SLASH is left out of the mask because this check is only about how many indicators were
  // counted.
  EXPECT_EQ(r.flags & (PS_PART | PS_TWO | PS_THREE | PS_AMBIGUOUS), PS_PART | PS_TWO | PS_THREE);
  EXPECT_EQ(r.partNo, 3u);
  EXPECT_EQ(r.partCount, 3u);
  // Earlier indicators move down as new ones arrive: 3/3 is current, 2/3 is previous and 1/3 is
  // first.
  EXPECT_EQ(r.previousPartNo, 2u);
  EXPECT_EQ(r.firstPartNo, 1u);
  EXPECT_STREQ(r.starred, "a (1/3) b (2/3) c (*/3)");
  PartFields f = OverviewPartFields(r);
  EXPECT_EQ(f.flags, ART_MULTIPART | ART_PART_TWICE);
  EXPECT_EQ(f.part, 3);
  EXPECT_EQ(f.parts, 3);
  // The whole-article import treats three indicators as ambiguous.
  EXPECT_EQ(ArticlePartFields(r).flags, ART_PART_AMBIGUOUS);
  EXPECT_EQ(ArticlePartFields(r).parts, 0);

  ParseSubject("a (1/3) b (2/3) c (3/3) d (4/4)", r);
  EXPECT_TRUE(r.flags & PS_AMBIGUOUS);
  // Ambiguity also takes away ART_MULTIPART, so such an article is not treated as part of a set.
  EXPECT_EQ(OverviewPartFields(r).flags & (ART_PART_AMBIGUOUS | ART_MULTIPART), ART_PART_AMBIGUOUS);

  // Two indicators: the article import takes the earlier one.
  ParseSubject("x (1/7) y (2/9)", r);
  EXPECT_EQ(r.flags & (PS_TWO | PS_THREE), PS_TWO);
  PartFields a = ArticlePartFields(r);
  EXPECT_EQ(a.flags, ART_PART_TWICE);
  EXPECT_EQ(a.part, 1);
  EXPECT_EQ(a.parts, 7);
}

TEST(ParseSubject, AnIndicatorAfterAFileNameForgetsEarlierOnes) {
  SubjectParse r;
  // Four indicators would be ambiguous, but the file name before the last one resets the count,
  // leaving 4/5 and the 3/5 before it.
  ParseSubject("1/5 2/5 3/5 pic.jpg (4/5)", r);
  // The three earlier pairs no longer count: only the one before is kept.
  EXPECT_EQ(r.flags & (PS_AFTER_NAME | PS_TWO | PS_THREE | PS_AMBIGUOUS), PS_AFTER_NAME | PS_TWO);
  EXPECT_EQ(r.partNo, 4u);
  EXPECT_EQ(r.previousPartNo, 3u);
}

TEST(ParseSubject, PartCountsOver255) {
  SubjectParse r;
  // A count of 300 does not fit the part fields, so both become 0 and a flag tells of it. The root
  // still covers the full starred text, 16 characters with the 300 in it.
  ParseSubject("huge.zip (12/300)", r);
  PartFields f = OverviewPartFields(r);
  EXPECT_EQ(f.flags, ART_MULTIPART | ART_PARTS_OVER_255);
  EXPECT_EQ(f.part, 0);
  EXPECT_EQ(f.parts, 0);
  EXPECT_EQ(f.root, Crc16("huge.zip (*/300)", 16));
}

TEST(ParseSubject, LongTextIsCut) {
  // The name is cut at 255 characters and the starred text at 259. Parsing goes on past the cut,
  // so the extension behind 400 letters is still found.
  std::string word(400, 'w');
  SubjectParse r;
  ParseSubject(word + ".jpg (1/2)", r);
  EXPECT_EQ(std::strlen(r.name), 255u);
  EXPECT_STREQ(r.extension, "jpg");
  EXPECT_EQ(r.starredLength, 259u);
  EXPECT_EQ(std::string(r.starred), std::string(259, 'w'));
  // Numbers too large for 32 bits saturate instead of wrapping.
  ParseSubject("x 99999999999999999999/3", r);
  EXPECT_EQ(r.partNo, 0xFFFFFFFFu);
  EXPECT_EQ(OverviewPartFields(r).part, 0);
}

TEST(ParseSubject, AnyBytesParseWithoutFault) {
  // A fixed seed makes the same 20000 subjects on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  const char alphabet[] = "0123456789/.()[]<>ofOF FILE part disk \"'-\\#$\x80\xff\x01";
  SubjectParse r;
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 299, which reaches past both the 255 and the 259 limit.
    std::string s(rng() % 300, ' ');
    // The size less one keeps the terminating zero out of the subjects; the strlen check below
    // relies on the starred text holding no zero byte.
    for (char& c : s) c = alphabet[rng() % (sizeof(alphabet) - 1)];
    ParseSubject(s, r);
    ASSERT_LE(r.starredLength, 259u);
    ASSERT_LE(std::strlen(r.name), 255u);
    ASSERT_LE(std::strlen(r.extension), 255u);
    ASSERT_EQ(std::strlen(r.starred), r.starredLength);
  }
}

TEST(Crc16, MatchesTheXmodemCheckValue) {
  EXPECT_EQ(Crc16("123456789", 9), 0x31C3);
  EXPECT_EQ(Crc16("", 0), 0);
  // The checksum can be carried on from an earlier result: 4 bytes and then 5 give the same value
  // as 9 at once.
  EXPECT_EQ(Crc16Update(Crc16("1234", 4), "56789", 5), 0x31C3);
}

// The definition, one bit at a time, against the table-driven pieces at
// every length up to a few of them.
TEST(Crc16, MatchesTheBitwiseDefinitionAtEveryLength) {
  auto bitwise = [](const std::string& s) {
    std::uint16_t crc = 0;
    // Reading the bytes as unsigned keeps values from 0x80 up from being sign-extended into the
    // checksum.
    for (unsigned char c : s) {
      crc = static_cast<std::uint16_t>(crc ^ (c << 8));
      for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
  };
  std::string s;
  for (int n = 0; n < 70; ++n) {
    EXPECT_EQ(Crc16(s.data(), s.size()), bitwise(s)) << "length " << n;
    // The check runs before the byte is added, so lengths 0 to 69 are covered. The bytes go 7,
    // 158, 53 and so on, with values on both sides of 0x80.
    s.push_back(static_cast<char>((n * 151 + 7) & 0xFF));
  }
  EXPECT_EQ(Crc16Update(Crc16(s.data(), 13), s.data() + 13, s.size() - 13), bitwise(s));
}

// An article of a post, as SamePost sees it.
struct PostArticle {
  // node.text points into this object's own text, so a copy would still point at the original's
  // buffer; keep each article where it was built.
  ArticleNode node{};
  std::string text;
  ARTICLE& a() { return node.art; }
  explicit PostArticle(const std::string& subject, std::uint32_t extraFlags = 0) {
    SubjectParse p;
    ParseSubject(subject, p);
    PartFields f = OverviewPartFields(p);
    a().flags = f.flags | extraFlags;
    a().part = f.part;
    a().parts = f.parts;
    a().root = f.root;
    // The lengths must match the text built below: one byte for "m", no references, then the
    // subject. The subject length is a single byte, so subjects here must stay under 256
    // characters.
    a().msgIdLen = 1;
    a().subjectLen = static_cast<std::uint8_t>(subject.size());
    text = "m\t\t" + subject + "\t";
    node.text = text.data();
  }
};

TEST(SamePost, ByRootCountAndStarredSubject) {
  PostArticle first("beach.gif (1/4)");
  struct Case {
    const char* subject;
    std::uint32_t flags;
    bool same;
  };
  const Case cases[] = {
      {"beach.gif (3/4)", 0, true},
      {"beach.gif (3/5)", 0, false},
      {"Beach.gif (3/4)", 0, false},  // case matters
      {"beach.gif  (2/4)", 0, true},  // runs of spaces are one
      {"beach.gif (2/4)", ART_KILLED, false},
      {"beach.gif (2/4)", ART_PURGED, false},
      {"beach.gif (2/4)", ART_DELETED, true},  // deleted articles still belong to the post
      {"beach.gif", 0, false},
  };
  for (const Case& c : cases) {
    PostArticle other(c.subject, c.flags);
    EXPECT_EQ(SamePost(first.node, other.node), c.same) << c.subject;
  }
  // A part count of 256 or more matches any count.
  PostArticle huge("beach.gif (2/4)");
  // The root and the starred subject still agree with the first article; only the count differs, 0
  // against 4, and the flag makes that difference not matter.
  huge.a().flags |= ART_PARTS_OVER_255;
  huge.a().parts = 0;
  EXPECT_TRUE(SamePost(first.node, huge.node));
}

}  // namespace
