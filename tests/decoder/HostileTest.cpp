/*
 * Feeds the decoder junk, damaged posts, over-long lines and awkward file names, and checks the
 * error codes and where files land. A test builds bodies, adds them to a Harness, runs a job and
 * then looks at the errors, the outputs and the directory tree. With the per-article option a
 * failed body does not keep the next one from being decoded; without it the bodies form one
 * stream, where the parts of a post are joined.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "DecodeHarness.h"

// Bodies made to break the decoder: it decodes them or stops with the right
// code, and never writes outside the decode directory.

namespace {

using namespace decodetest;

// Every regular file under the harness root that is not a body, a work
// file or inside the decode directory.
std::vector<std::string> StrayFiles(const Harness& h) {
  std::vector<std::string> stray;
  for (const auto& e : fs::recursive_directory_iterator(h.root)) {
    if (!e.is_regular_file()) continue;
    auto rel = fs::relative(e.path(), h.root).string();
    // The slash is part of each prefix, so a file such as "outer.bin" in the root still counts as
    // stray.
    if (rel.rfind("bodies/", 0) == 0 || rel.rfind("work/", 0) == 0 || rel.rfind("out/", 0) == 0) continue;
    stray.push_back(rel);
  }
  return stray;
}

TEST(Hostile, RandomBytesNeverCrashOrWriteOutside) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    Harness h;
    // The length changes with the seed: 20997 bytes for seed 1, 79820 for seed 60.
    std::string junk = RandomBytes(20000 + seed * 997, seed);
    // Sprinkle the keywords the detection looks for among the junk.
    const char* keys[] = {"\nbegin 644 ", "\n=ybegin part=1 size=99 name=", "\n=ypart begin=1 end=9\n",
                          "\nContent-Type: multipart/mixed; boundary=\"", "\ntable\n", "\n--",
                          "\n(This file must be converted with BinHex", "\nbegin-base64 644 ", "\n=yend size=3\n",
                          "\nContent-Transfer-Encoding: base64\n"};
    // Over ten rounds each keyword goes in once, starting with a different one as the seed
    // changes. Seed 1 puts keys[1] at offset 131, keys[2] at 1908, and so on.
    for (std::size_t k = 0; k < 10; ++k) junk.insert((seed * 131 + k * 1777) % junk.size(), keys[(seed + k) % 10]);
    h.AddBody(Article(junk));
    // The same junk is added again without a header block, so the decoder also meets it from the
    // very first line.
    h.AddBody(junk);
    DecodeJob job;
    // Odd seeds decode the two bodies separately, even seeds as one stream. Errors are expected
    // and not checked; only stray files or a crash fail the test.
    if (seed % 2) job.options |= kJobPerArticle;
    h.Run(job);
    EXPECT_TRUE(StrayFiles(h).empty()) << seed;
  }
}

struct Case {
  const char* what;
  std::string body;
  int code;  // 0: decodes
};

TEST(Hostile, TruncatedLyingAndMisorderedPosts) {
  std::string data = RandomBytes(4000, 5);
  std::string p1 = YencPart("t.bin", data, 1, 2, 2000), p2 = YencPart("t.bin", data, 2, 2, 2000);
  // Half of the part is gone, and with it the "=yend" line, hence -24.
  std::string cut = p2.substr(0, p2.size() / 2);
  // The part is taken by value, so p1 and p2 stay intact for the other streams.
  auto promise9000 = [](std::string part) { return part.replace(part.find("size=4000"), 9, "size=9000"); };
  std::string lyingPart = p1;
  lyingPart.replace(lyingPart.find("=yend size=2000"), 15, "=yend size=1999");
  std::string lyingCrc = p1;
  lyingCrc.replace(lyingCrc.find("pcrc32=") + 7, 8, "deadbeef");
  const std::vector<std::vector<std::string>> streams = {
      {p1, p2}, {p1, cut}, {promise9000(p1), promise9000(p2)}, {lyingPart, p2}, {lyingCrc, p2}, {p2, p1}, {p1, p1}, {p1}};
  // Matched to `streams` by index, so a new stream needs its code at the same place. Part 1 alone
  // gives -17 because only 2000 of the announced 4000 bytes arrive; part 2 ahead of part 1 gives
  // -10.
  const int codes[] = {0, -24, -17, -17, -19, -10, -17, -17};
  for (std::size_t i = 0; i < streams.size(); ++i) {
    Harness h;
    for (const auto& s : streams[i]) h.AddBody(Article(s));
    h.Run();
    if (codes[i] == 0) {
      EXPECT_TRUE(h.errors.empty()) << i;
      EXPECT_TRUE(h.Outputs()["t.bin"] == data) << i;
    } else {
      EXPECT_EQ(h.errors, std::vector<int>{codes[i]}) << i;
    }
    EXPECT_TRUE(StrayFiles(h).empty()) << i;
  }
}

TEST(Hostile, TenThousandCharacterLines) {
  std::string longLine(10000, 'M');
  // The yEnc case ends in -17 because without the dropped line the 10000 announced bytes never
  // come. A uuencoded file announces no size, so there the same loss passes without an error.
  const std::vector<std::pair<std::string, int>> cases = {
      {"=ybegin line=128 size=10000 name=l.bin\n" + longLine + "\n=yend size=10000\n", -17},
      {"begin-base64 644 l.bin\nQUJD\n" + longLine + "\n", -1},
      {"begin-base64 644 l.bin\n" + longLine.substr(0, 76) + "\n" + longLine + "\n", -1},
      {"begin 644 l.bin\n" + longLine + "\n`\nend\n", 0},
      {longLine + "\n" + longLine + "\n", -9},
  };
  for (const auto& [body, code] : cases) {
    Harness h;
    h.AddBody(Article(body));
    h.AddBody(Article(std::string(100000, 'x') + "\n" + YencSingle("after.bin", "ok")));
    DecodeJob job;
    // Decoded separately, the second article still gets its turn after the first has failed.
    job.options |= kJobPerArticle;
    h.Run(job);
    if (code) {
      ASSERT_FALSE(h.errors.empty()) << body.substr(0, 30);
      EXPECT_EQ(h.errors[0], code) << body.substr(0, 30);
    } else {
      EXPECT_TRUE(h.errors.empty()) << body.substr(0, 30);
    }
    // The article after it decodes: the over-long line was dropped, not carried.
    EXPECT_EQ(h.Outputs()["after.bin"], "ok");
  }
}

TEST(Hostile, NamesFromArticlesStayInTheDecodeDirectory) {
  QTemporaryDir outside;
  // An absolute path outside the harness root. StrayFiles does not look there, so the target is
  // checked by name below.
  std::string target = outside.path().toStdString() + "/evil.bin";
  const std::vector<std::string> bodies = {
      YencSingle("../../../../../.." + target, "1"),
      YencSingle(target, "2"),
      YencSingle("..\\..\\..\\evil.bin", "3"),
      YencSingle("\"../up.bin\"", "4"),
      YencSingle("C:\\Windows\\evil.bin", "5"),
      YencSingle("..", "6"),
      YencSingle("\x01\x1b[31mcolour\x7f.bin", "7"),
      YencSingle(std::string(3000, 'n') + ".bin", "8"),
      "begin 644 ../../begin-evil.bin\n" + UULines("9"),
      "MIME-Version: 1.0\nContent-Type: application/octet-stream; name=\"../../mime-evil.bin\"\n"
      "Content-Disposition: attachment; filename=\"/tmp/abs-evil.bin\"\nContent-Transfer-Encoding: base64\n\n" +
          Base64Lines("10"),
  };
  Harness h;
  // The subject carries a path too, in case the name is taken from there.
  for (const auto& b : bodies) h.AddBody(Article(b, "../../subject-evil.bin (1/1)"));
  DecodeJob job;
  job.options |= kJobPerArticle;
  h.Run(job);
  EXPECT_TRUE(h.errors.empty());
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists("/tmp/abs-evil.bin"));
  EXPECT_TRUE(StrayFiles(h).empty());
  auto out = h.Outputs();
  // Several bodies ask for "evil.bin" and one is named "..", yet each must end up as a file of its
  // own.
  EXPECT_EQ(out.size(), bodies.size());
  for (const auto& [name, content] : out) {
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    // 255 bytes is the usual limit for a file name; the body with 3000 letters would exceed it.
    EXPECT_LT(name.size(), 256u);
    for (char c : name) EXPECT_GE(static_cast<unsigned char>(c), 32) << name;
  }
  // Each of the two control characters in front becomes '!', and the 0x7f before ".bin" becomes
  // '_'.
  EXPECT_EQ(out.count("!![31mcolour_.bin"), 1u);
}

TEST(Hostile, IgnoreHeadersTakesTheSubjectNameSafely) {
  Harness h;
  h.AddBody("=ybegin line=128 size=2 name=x\n" + YencLines("ok") + "=yend size=2\n");
  DecodeJob job;
  // Assigned, not added: Ignore Headers is the only option set, and the next line names the
  // encoding outright.
  job.options = kJobIgnoreHeaders;
  job.mode = kModeYenc;
  h.Run(job);
  EXPECT_TRUE(StrayFiles(h).empty());
}

TEST(Hostile, AnAnnouncedSizeThatLiesKeepsNoDiskBeyondTheFile) {
  // Room is asked for ahead of the writes from the announced size; what the
  // data does not fill is given back when the file closes.
  const std::string data = RandomBytes(3000, 41);
  Harness h;
  // Announces 1 GiB but carries 3000 bytes, which "=yend" states correctly.
  h.AddBody(Article("=ybegin line=64 size=1073741824 name=liar.bin\n" + YencLines(data) + "=yend size=3000\n"));
  h.Run();
  ASSERT_EQ(h.finished.size(), 1u);
  struct stat st {};
  ASSERT_EQ(stat(h.finished[0].path.c_str(), &st), 0) << h.finished[0].path;
  EXPECT_EQ(st.st_size, 3000);
  // st_size does not show blocks reserved past the end of the file, so the blocks are checked as
  // well; st_blocks counts units of 512 bytes. The limit of 1 MiB leaves room for the file
  // system's rounding.
  EXPECT_LE(st.st_blocks * 512, 1 << 20);
}

}  // namespace
