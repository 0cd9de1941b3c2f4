/*
 * Feeds the output of separately installed encoders to the decoder and compares the result with
 * the bytes that went in. The Peers fixture writes its data to a source file, runs an encoder
 * there through the shell, and wraps what it prints or writes as article bodies for a Harness. A
 * test whose encoder is absent is skipped. Where a test changes the data it must write the source
 * file again before it encodes, since the comparison uses the copy in memory. The last test drives
 * the command-line program instead and reads its printed lines and exit status.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DecodeHarness.h"

// Vectors made now by encoders that are not ours, decoded back byte for byte.
// The encoders come from scripts/packages/test-decoder.txt.

namespace {

using namespace decodetest;

// uuenview's part files: NAME.001, NAME.002, ...
std::string Printf3(int i) {
  // The number is padded to three digits, so part 1 is sample.001.
  char name[32];
  std::snprintf(name, sizeof name, "sample.%03d", i);
  return name;
}

// The shell's own "command -v" exits with 0 when it finds the program; its output is thrown away.
bool Have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and the test would go on.
#define REQUIRE_TOOL(tool)                                                                  \
  if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh --test installs it)"

class Peers : public ::testing::Test {
protected:
  void SetUp() override {
    input = h.root / "src" / "sample.bin";
    WriteAll(input, data);
  }
  // Runs a shell command in the source directory; its standard output.
  std::string Run(const std::string& command) {
    // The path stands in single quotes so that spaces in it do no harm; it must not hold a single
    // quote itself. The && keeps the command from running elsewhere if the cd fails.
    std::string full = "cd '" + input.parent_path().string() + "' && " + command;
    std::string out;
    FILE* p = popen(full.c_str(), "r");
    if (!p) return out;
    // The output may be yEnc with zero bytes in it, so it is appended by count and not as a C
    // string.
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The pipe is read to its end before the close, so the command cannot block on a full pipe.
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(pclose(p), 0) << command;
    return out;
  }
  void ExpectDecoded(const std::string& name, DecodeJob job = DecodeJob()) {
    h.Run(job);
    EXPECT_TRUE(h.errors.empty()) << (h.reports.empty() ? "" : h.reports[0]);
    auto out = h.Outputs();
    // This must stop the test when the file is missing: out[name] below would otherwise insert an
    // empty entry and compare that.
    ASSERT_EQ(out.count(name), 1u) << "outputs: " << out.size();
    // Compared inside EXPECT_TRUE so that a failure does not print some 50000 raw bytes.
    EXPECT_TRUE(out[name] == data) << name << " differs";
  }
  Harness h;
  // A full uuencoded line carries 45 bytes, and 50001 is 45 times 1111 plus 6, so the last line is
  // a short one.
  std::string data = RandomBytes(50001, 77);
  fs::path input;
};

TEST_F(Peers, UuencodeFromSharutils) {
  REQUIRE_TOOL("uuencode");
  // The second argument is the name put on the begin line, and that is the name the output is
  // looked up by.
  h.AddBody(Article(Run("uuencode sample.bin sample.bin")));
  ExpectDecoded("sample.bin");
}

TEST_F(Peers, UuencodeBase64FromSharutils) {
  REQUIRE_TOOL("uuencode");
  h.AddBody(Article(Run("uuencode -m sample.bin sample.bin")));
  ExpectDecoded("sample.bin");
}

TEST_F(Peers, UuenviewUU) {
  REQUIRE_TOOL("uuenview");
  h.AddBody(Article(Run("uuenview -u sample.bin")));
  ExpectDecoded("sample.bin");
}

TEST_F(Peers, UuenviewXX) {
  REQUIRE_TOOL("uuenview");
  // The job names no encoding, so the decoder has to tell the xx alphabet from the uu one by
  // itself.
  h.AddBody(Article(Run("uuenview -x sample.bin")));
  ExpectDecoded("sample.bin");
}

TEST_F(Peers, UuenviewBase64AsMime) {
  REQUIRE_TOOL("uuenview");
  // The article is put together by hand because the encoding and the name must stand in its header
  // block, which the blank line ends.
  h.AddBody("From: a@b\nSubject: s\nMIME-Version: 1.0\nContent-Type: application/octet-stream; name=\"sample.bin\"\n"
            "Content-Transfer-Encoding: base64\n\n" + Run("uuenview -b sample.bin"));
  ExpectDecoded("sample.bin");
}

TEST_F(Peers, UuenviewYencSingleAndMultiPart) {
  REQUIRE_TOOL("uuenview");
  h.AddBody(Article(Run("uuenview -y sample.bin")));
  ExpectDecoded("sample.bin");

  Harness m;
  data = RandomBytes(150000, 78);
  WriteAll(input, data);
  // The -200 limits the lines of a part, which splits the 150000 bytes into several files.
  Run("mkdir -p parts && uuenview -y -200 -od parts sample.bin");
  int parts = 0;
  for (int i = 1; fs::exists(input.parent_path() / "parts" / Printf3(i)); ++i, ++parts)
    m.AddBody(Article(ReadAll(input.parent_path() / "parts" / Printf3(i)), "sample.bin (" + std::to_string(i) + ")"));
  // Guards the test itself: had the encoder written a single file, the run below would prove
  // nothing about joining parts.
  ASSERT_GE(parts, 3);
  m.Run();
  EXPECT_TRUE(m.errors.empty()) << (m.reports.empty() ? "" : m.reports[0]);
  EXPECT_TRUE(m.Outputs()["sample.bin"] == data);
}

// From the second part on, uuenview starts each article with "_=_" banner
// lines in the middle of the data.
TEST_F(Peers, UuenviewUUAndXXMultiPart) {
  REQUIRE_TOOL("uuenview");
  data = RandomBytes(150000, 79);
  WriteAll(input, data);
  for (const char* flag : {"-u", "-x"}) {
    SCOPED_TRACE(flag);
    Harness m;
    // The old parts must go first: if this flag gives fewer files than the one before, the loop
    // would go on into the leftovers.
    Run(std::string("rm -rf parts && mkdir parts && uuenview ") + flag + " -200 -od parts sample.bin");
    int parts = 0;
    for (int i = 1; fs::exists(input.parent_path() / "parts" / Printf3(i)); ++i, ++parts)
      m.AddBody(Article(ReadAll(input.parent_path() / "parts" / Printf3(i)), "sample.bin (" + std::to_string(i) + ")"));
    ASSERT_GE(parts, 3);
    m.Run();
    EXPECT_TRUE(m.errors.empty()) << (m.reports.empty() ? "" : m.reports[0]);
    EXPECT_TRUE(m.Outputs()["sample.bin"] == data);
  }
}

TEST_F(Peers, UuenviewQuotedPrintable) {
  REQUIRE_TOOL("uuenview");
  // Holds what quoted-printable can spoil: equals signs, a byte above 127, CRLF line ends and a
  // tab at the start of a line.
  data = "Plain text =with= signs\r\nand \xe9 accents\r\n\tand a tab\r\n";
  WriteAll(input, data);
  // Line breaks are data in this encoding, so surplus blank lines at the end of the tool's output
  // are trimmed to one line end before it is decoded.
  std::string qp = Run("uuenview -q sample.bin");
  while (qp.size() >= 2 && qp.substr(qp.size() - 2) == "\n\n") qp.pop_back();
  h.AddBody("From: a@b\nSubject: s\nMIME-Version: 1.0\nContent-Type: application/octet-stream; name=\"sample.bin\"\n"
            "Content-Transfer-Encoding: quoted-printable\n\n" + qp);
  ExpectDecoded("sample.bin");
}

// macutils writes its own wording of the BinHex banner: found by itself.
TEST_F(Peers, BinHexFromMacutils) {
  REQUIRE_TOOL("binhex");
  h.AddBody(Article(Run("binhex -d sample.bin")));
  h.Run();
  EXPECT_TRUE(h.errors.empty()) << (h.reports.empty() ? "" : h.reports[0]);
  auto out = h.Outputs();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out.begin()->second == data);
}

// A BinHex data line may begin "--" (made by macutils' binhex from 1500
// bytes): it is data, not a signature.
TEST(BinHexData, ALineBeginningWithTwoDashesIsDecoded) {
  Harness h;
  h.AddBody(ReadAll(fs::path(QUORVEL_SOURCE_DIR) / "tests/decoder/fixtures/binhex-dash-line.txt"));
  h.Run();
  EXPECT_TRUE(h.errors.empty()) << (h.reports.empty() ? "" : h.reports[0]);
  auto out = h.Outputs();
  ASSERT_EQ(out.size(), 1u);
  // The bytes that were encoded are not kept beside the fixture, so size and CRC stand in for the
  // comparison.
  EXPECT_EQ(out.begin()->second.size(), 1500u);
  EXPECT_EQ(Crc(out.begin()->second), 0x741a032bu);
}

TEST_F(Peers, PythonYenc) {
  // What is needed is a module and not a program, so the import is tried with the same interpreter
  // that encodes below.
  if (std::system("/usr/bin/python3 -c 'import yenc' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-yenc is not installed (scripts/setup.sh --test installs it)";
  // The script prints the CRC as text and then the encoded bytes through the binary buffer. The
  // flush between them matters: without it the text could come out after the bytes.
  std::string lines = Run(
      "/usr/bin/python3 -c 'import yenc,sys,io; d=open(\"sample.bin\",\"rb\").read(); o=io.BytesIO(); "
      "n,c=yenc.encode(io.BytesIO(d),o,len(d)); sys.stdout.write(\"%s\\n\" % c); sys.stdout.flush(); "
      "sys.stdout.buffer.write(o.getvalue())'");
  std::size_t nl = lines.find('\n');
  std::string crc = lines.substr(0, nl);
  // The module delivers the data lines alone, so the =ybegin and =yend lines are added here; the
  // CRC is the one the module worked out.
  h.AddBody(Article("=ybegin line=128 size=" + std::to_string(data.size()) + " name=py.bin\n" + lines.substr(nl + 1) +
                    "\n=yend size=" + std::to_string(data.size()) + " crc32=" + crc + "\n"));
  ExpectDecoded("py.bin");
}

TEST_F(Peers, TheHeadlessToolPrintsFilesAndErrors) {
  REQUIRE_TOOL("uuenview");
  Run("mkdir -p parts && uuenview -y -200 -od parts sample.bin");
  std::string cmd = std::string(QUORVEL_CLI) + " --data-dir '" + (h.root / "data").string() + "' decode";
  for (int i = 1; fs::exists(input.parent_path() / "parts" / Printf3(i)); ++i) {
    fs::path body = h.root / ("B" + std::to_string(i) + ".TXT");
    WriteAll(body, Article(ReadAll(input.parent_path() / "parts" / Printf3(i))));
    cmd += " '" + body.string() + "'";
  }
  std::string out = Run(cmd);
  char line[64];
  // The expected end of the line: a tab, the size, a tab, the CRC as eight lower-case hex digits,
  // and the line end.
  std::snprintf(line, sizeof line, "\t%zu\t%08x\n", data.size(), Crc(data));
  EXPECT_NE(out.find("FILES/BINARIES/sample.bin" + std::string(line)), std::string::npos) << out;
  EXPECT_TRUE(ReadAll(h.root / "data/FILES/BINARIES/sample.bin") == data);

  // Standard error is discarded, so the error line checked below has to come on standard output.
  std::string bad = std::string(QUORVEL_CLI) + " --data-dir '" + (h.root / "data").string() + "' decode '" +
                    QUORVEL_SOURCE_DIR + "/tests/decoder/fixtures/yenc-crc-wrong.txt' 2>/dev/null";
  FILE* p = popen(bad.c_str(), "r");
  char buf[4096] = {};
  // One byte less than the buffer is read, so the zero at its end remains and buf can be printed
  // as text.
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  int status = pclose(p);
  EXPECT_NE(status, 0);
  EXPECT_NE(std::string(buf, n).find("error -19\tCRC mismatch\n"), std::string::npos) << buf;

  // The same post again onto the name that now exists: the rule by name, and why it failed.
  std::string again = cmd;
  // Replaces the first " decode", seven characters with its space, so no path before the
  // subcommand may contain that text.
  again.replace(again.find(" decode") , 7, " decode --collision skip");
  FILE* q = popen((again + " 2>&1").c_str(), "r");
  std::string said;
  while ((n = std::fread(buf, 1, sizeof buf, q)) > 0) said.append(buf, n);
  EXPECT_NE(pclose(q), 0);
  EXPECT_NE(said.find("failed\t"), std::string::npos) << said;
  EXPECT_NE(said.find("the file exists and the collision rule is to skip the decode"), std::string::npos) << said;
  std::string number = cmd;
  // The rule is a number in the settings but a word on the command line: 3 is refused with the
  // list of words.
  number.replace(number.find(" decode"), 7, " decode --collision 3");
  FILE* r = popen((number + " 2>&1").c_str(), "r");
  said.clear();
  while ((n = std::fread(buf, 1, sizeof buf, r)) > 0) said.append(buf, n);
  EXPECT_NE(pclose(r), 0);
  EXPECT_NE(said.find("--collision takes rename, rename-extension, overwrite or skip"), std::string::npos) << said;
}

}  // namespace
