/*
 * Checks how the name and directory of a decoded file are chosen. The first tests pass raw names
 * to the naming functions and compare the parts that come back. The Collisions fixture goes
 * further: it decodes small yEnc posts through a Harness and then looks at which files exist and
 * what they hold. Settings must be changed before the run, because the names are decided while it
 * decodes.
 */
#include <gtest/gtest.h>

#include <string>

#include "decoder/DecodeOutput.h"
#include "DecodeHarness.h"

namespace {

using namespace decodetest;

// The length is given because the literal holds zero bytes: without the 11 the string would end
// after the fourth byte.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);

struct NameCase {
  const char* raw;
  bool fromJob;
  int mode;
  const char* contentType;
  // A std::string rather than a plain pointer, so that its size goes along with the bytes and zero
  // bytes in it count.
  std::string head;
  const char* directory;
  const char* name;
  const char* extension;
};

TEST(DecideOutputName, CleansShortensAndRecognisesTypes) {
  // The rows show the four modes: 0 keeps the first eight characters, 1 the first six and the last
  // two (holiday_picture_017 gives holida17), 2 the last eight, 3 the whole name. A type
  // recognised from the head or the content type gives an upper-case extension; otherwise the
  // name's own is kept as written. An extension repeated at the end of the stem goes, so
  // pic-jpg.jpg becomes pic.
  const NameCase cases[] = {
      {"verylongname.jpeg", false, 0, "", kJpeg, "", "verylong", "JPG"},
      {"holiday_picture_017.jpg", false, 1, "", "", "", "holida17", "jpg"},
      {"abcdefghijkl.txt", false, 2, "", "", "", "efghijkl", "txt"},
      {"picture.jpg", false, 3, "", "GIF89a", "", "picture", "GIF"},
      {"a.b.c.tar", false, 3, "", "", "", "a.b.c", "tar"},
      {"file.jpg.jpg", false, 0, "", "", "", "file", "jpg"},
      {"pic-jpg.jpg", false, 0, "", "", "", "pic", "jpg"},
      {"a<b>|c?.txt", false, 3, "", "", "", "a_b_!c_", "txt"},
      {"\x01x=y.bin", false, 3, "", "", "", "!x_y", "bin"},
      {"a+b.zip", false, 0, "", "", "", "a_b", "zip"},
      {"", false, 3, "image/jpeg", "", "", "default", "JPG"},
      {"", false, 3, "image/gif", "", "", "default", "GIF"},
      {"noext", false, 3, "", "MZ\x90", "", "noext", "EXE"},
      // Names from articles never name a directory.
      {"../../etc/passwd", false, 3, "", "", "", "passwd", ""},
      {"..\\..\\evil.exe", false, 3, "", "", "", "evil", "exe"},
      {"C:\\windows\\x.dll", false, 3, "", "", "", "x", "dll"},
      {"c:boot.ini", false, 3, "", "", "", "boot", "ini"},
      {"x./../../etc/cron.d", false, 3, "", "", "", "cron", "d"},
      {"..", false, 3, "", "", "", "default", ""},
      {".", false, 3, "", "", "", "default", ""},
      // The user's own name may.
      {"/tmp/mine/out.bin", true, 3, "", "", "/tmp/mine/", "out", "bin"},
      {"sub\\out.bin", true, 3, "", "", "sub\\", "out", "bin"},
  };
  for (const auto& c : cases) {
    // With fromJob false the directory comes back empty for paths in either slash style; with true
    // it is kept as typed, its last separator included.
    OutputName n = DecideOutputName(c.raw, c.fromJob, c.mode, c.contentType,
                                    reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size());
    EXPECT_EQ(n.directory, c.directory) << c.raw;
    EXPECT_EQ(n.name, c.name) << c.raw;
    EXPECT_EQ(n.extension, c.extension) << c.raw;
  }
}

TEST(DecideOutputName, OverlongNamesAreCut) {
  std::string raw(5000, 'a');
  // A null head of length zero leaves just the name to go by, so the extension comes from the raw
  // text.
  OutputName n = DecideOutputName(raw + ".bin", false, 3, "", nullptr, 0);
  // The 1 stands for the dot between name and extension, which counts towards the length of the
  // file name.
  EXPECT_LE(n.name.size() + n.extension.size() + 1, 255u);
  OutputName e = DecideOutputName("x." + raw, false, 3, "", nullptr, 0);
  EXPECT_EQ(e.extension.size(), kExtensionMax);
}

TEST(CutKeepingExtension, ALongNameKeepsItsExtension) {
  // The limit below is 80 characters in all: ".mkv" takes four, so 76 of the 100 letters stay.
  const std::string a100(100, 'a');
  const struct {
    std::string in, out;
  } cases[] = {
      {"short.bin", "short.bin"},
      {a100 + ".mkv", std::string(76, 'a') + ".mkv"},
      {a100, std::string(80, 'a')},                                    // no extension
      {"x." + a100, ("x." + a100).substr(0, 80)},                      // not an extension
      {a100 + ".part01.rar", a100.substr(0, 76) + ".rar"},             // only the last one
  };
  for (const auto& c : cases) EXPECT_EQ(CutKeepingExtension(c.in, 80), c.out) << c.in;
  DecodeOutput output;
  // SetName applies the same cut of 80 by itself: 100 letters and ".iso" come back as 76 letters
  // and ".iso".
  output.SetName(a100 + ".iso");
  EXPECT_EQ(output.Name(), std::string(76, 'a') + ".iso");
}

TEST(DecodeDirectory, TheFourModesAndHostileGroupNames) {
  // Mode 0 ignores the group, 1 makes one directory of it, 2 makes a level at each dot, and 3
  // joins initials, where a hyphen stays with the letter after it: e-book gives e-b.
  EXPECT_EQ(DecodeDirectory("FILES\\BINARIES", "alt.binaries.e-book", 0), "FILES/BINARIES/");
  EXPECT_EQ(DecodeDirectory("FILES\\BINARIES\\", "alt.binaries.e-book", 1), "FILES/BINARIES/alt.binaries.e-book/");
  EXPECT_EQ(DecodeDirectory("/d", "alt.binaries.e-book", 2), "/d/alt/binaries/e-book/");
  EXPECT_EQ(DecodeDirectory("/d", "alt.binaries.e-book", 3), "/d/abe-b/");
  EXPECT_EQ(DecodeDirectory("/d", "..", 1), "/d/");
  // Slashes in a group name become underscores, so the whole name stays one component and cannot
  // climb out of /d.
  EXPECT_EQ(DecodeDirectory("/d", "../../x", 1), "/d/.._.._x/");
  // Splitting at the dots gives a, two empty parts, "b/", an empty part and "/c"; the empty ones
  // vanish and the slashes turn into underscores.
  EXPECT_EQ(DecodeDirectory("/d", "a...b/../c", 2), "/d/a/b_/_c/");
}

TEST(CopyName, KeepsTheLastComponentUpToAQuote) {
  // The second argument decides whether spaces survive; the cut at the quote is made either way.
  EXPECT_EQ(CopyName("dir/sub\\x y.jpg\" rest", false), "xy.jpg");
  EXPECT_EQ(CopyName("dir/sub\\x y.jpg\" rest", true), "x y.jpg");
  EXPECT_EQ(CopyName("../..", true), "..");
}

// Collisions, decided against real files in the decode directory.
class Collisions : public ::testing::Test {
protected:
  // Both articles go into one run, so the second output meets the file the first has just written.
  void DecodeTwice(const std::string& name, const DecodeJob& job = DecodeJob()) {
    h.AddBody(Article(YencSingle(name, "first")));
    h.AddBody(Article(YencSingle(name, "second")));
    h.Run(job);
  }
  Harness h;
};

// The stem is cut to seven characters before the digit is added, so longname becomes longnam1 and
// still has eight.
TEST_F(Collisions, IncrementNameCutsTo7InTheShortModes) {
  h.settings.longNameMode = 0;
  DecodeTwice("longname.bin");
  auto out = h.Outputs();
  EXPECT_EQ(out["longname.bin"], "first");
  EXPECT_EQ(out["longnam1.bin"], "second");
}

TEST_F(Collisions, IncrementExtensionAndOverwrite) {
  h.settings.collisionMode = 1;
  DecodeTwice("a.dat");
  EXPECT_EQ(h.Outputs()["a.dat1"], "second");

  // A fresh harness has its own decode directory, so a.dat and a.dat1 do not count in the size
  // check below.
  Harness o;
  o.settings.collisionMode = 2;
  o.AddBody(Article(YencSingle("b.dat", "first")));
  o.AddBody(Article(YencSingle("b.dat", "second")));
  o.Run();
  auto out = o.Outputs();
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(out["b.dat"], "second");
}

TEST_F(Collisions, SkipFailsTheOutputButHtmIsOverwritten) {
  h.settings.collisionMode = 3;
  DecodeTwice("page.htm");
  EXPECT_EQ(h.Outputs()["page.htm"], "second");

  Harness s;
  s.settings.collisionMode = 3;
  s.AddBody(Article(YencSingle("keep.bin", "first")));
  s.AddBody(Article(YencSingle("keep.bin", "second")));
  DecodeJob job;
  job.options |= kJobPerArticle;
  s.Run(job);
  auto out = s.Outputs();
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(out["keep.bin"], "first");
  // The skipped output is not told as finished: of the two, the first alone is in the list.
  ASSERT_EQ(s.finished.size(), 1u);
}

TEST_F(Collisions, JobOptionsOverrideTheGroupSetting) {
  h.settings.collisionMode = 3;
  DecodeJob job;
  job.incrementExtension = true;
  DecodeTwice("c.txt", job);
  EXPECT_EQ(h.Outputs()["c.txt1"], "second");
}

// x.bin and x1.bin to x99.bin are all taken beforehand, so the renaming runs out of numbers and
// gives up with a box instead of searching on.
TEST_F(Collisions, RunawayAfter99Attempts) {
  WriteAll(h.decodeDir / "x.bin", "old");
  for (int i = 1; i <= 99; ++i) WriteAll(h.decodeDir / ("x" + std::to_string(i) + ".bin"), "old");
  h.AddBody(Article(YencSingle("x.bin", "new")));
  h.Run();
  EXPECT_TRUE(h.finished.empty());
  auto boxes = h.Boxes();
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), "Error - runaway decode"), boxes.end());
}

// Mode 3 would skip the second output, but dropping one zero from 0017 comes first and gives the
// free name file017.bin.
TEST_F(Collisions, PreserveSequenceDropsALeadingZeroFirst) {
  h.settings.longNameMode = 1;
  h.settings.collisionMode = 3;
  DecodeTwice("file0017.bin");
  auto out = h.Outputs();
  EXPECT_EQ(out["file0017.bin"], "first");
  EXPECT_EQ(out["file017.bin"], "second");
}

TEST_F(Collisions, AJobNameIsUsedOnceAndMayNameADirectory) {
  DecodeJob job;
  // The job's path serves the first output; the second falls back to the name in its article and
  // to the decode directory.
  job.fileName = (h.root / "elsewhere" / "mine.bin").string();
  DecodeTwice("article.bin", job);
  EXPECT_EQ(ReadAll(h.root / "elsewhere" / "mine.bin"), "first");
  EXPECT_EQ(h.Outputs()["article.bin"], "second");
}

}  // namespace
