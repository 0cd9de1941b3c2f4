#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DecodeHarness.h"

namespace {

using namespace decodetest;

TEST(LineDecode, UUWithStrippedTrailingSpacesDecodesAndReportsMinus5) {
  std::string data = RandomBytes(90, 1) + std::string(6, '\0');  // ends in zero bytes
  std::string uu = UULines(data);
  // The classic encoding uses spaces for zero values; a mailer strips them.
  for (char& c : uu)
    if (c == '`') c = ' ';
  std::size_t last = uu.rfind('\n', uu.size() - std::string(" \nend\n").size() - 1);
  std::string line = uu.substr(0, last);
  std::size_t lineStart = line.rfind('\n') + 1;
  std::string dataLine = line.substr(lineStart);
  while (!dataLine.empty() && dataLine.back() == ' ') dataLine.pop_back();
  uu = line.substr(0, lineStart) + dataLine + "\n`\nend\n";
  Harness h;
  h.AddBody(Article("begin 644 z.bin\n" + uu));
  h.Run();
  EXPECT_EQ(Only(h), data);
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0], -5);
}

TEST(LineDecode, ShortUUFileWarnsAndStillDecodes) {
  std::string data = RandomBytes(20, 2);
  Harness h;
  h.AddBody(Article("begin 644 s.bin\n" + UULines(data)));
  h.Run();
  EXPECT_EQ(Only(h), data);
  EXPECT_TRUE(h.errors.empty());
  auto boxes = h.Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0].rfind("??Decode error: 4", 0), 0u) << boxes[0];
}

TEST(LineDecode, Base64EndsAtAShortLineWithoutPadding) {
  std::string data = RandomBytes(200, 3);  // 200 bytes: the last line is short, no '='
  std::string b64 = Base64Lines(data, false);
  Harness h;
  h.AddBody(Article("MIME-Version: 1.0\nContent-Type: application/octet-stream; name=\"p.bin\"\n"
                    "Content-Transfer-Encoding: base64\n\n" +
                    b64));
  h.Run();
  EXPECT_TRUE(h.errors.empty());
  EXPECT_EQ(h.Outputs()["p.bin"], data);
}

TEST(LineDecode, YencChecksCrcsAndAcceptsTheComplement) {
  std::string data = RandomBytes(500, 4);
  char end[80];
  std::snprintf(end, sizeof end, "=yend size=500 crc32=%08x\n", ~Crc(data));  // the raw register
  Harness h;
  h.AddBody(Article("=ybegin line=64 size=500 name=c.bin\n" + YencLines(data) + end));
  h.Run();
  EXPECT_TRUE(h.errors.empty());
  EXPECT_EQ(h.Outputs()["c.bin"], data);
  ASSERT_EQ(h.finished.size(), 1u);
  EXPECT_EQ(h.finished[0].crc, Crc(data));
}

TEST(LineDecode, YencLinesStartingWithDotsAreDataAsStored) {
  // The fetch takes the doubled dot of the wire away before the body is
  // stored; '.' is byte 4, and an encoder need not escape it.
  std::string lines = "..*+\n.*\n";
  Harness h;
  h.AddBody(Article("=ybegin line=64 size=6 name=d.bin\n" + lines + "=yend size=6\n"));
  h.Run();
  EXPECT_TRUE(h.errors.empty());
  EXPECT_EQ(h.Outputs()["d.bin"], std::string("\x04\x04\x00\x01\x04\x00", 6));
}

TEST(LineDecode, TwoYencPartsInOrderMakeOneFile) {
  std::string data = RandomBytes(3000, 5);
  Harness h;
  h.AddBody(Article(YencPart("two.bin", data, 1, 2, 1600)));
  h.AddBody(Article(YencPart("two.bin", data, 2, 2, 1600)));
  h.Run();
  EXPECT_TRUE(h.errors.empty());
  EXPECT_EQ(Only(h), data);
}

// BinHex 4.0 text for a data fork, built by hand so the run-length pairs are
// exactly where the test wants them.
std::string BinHex(const std::string& encodedFork, std::uint32_t forkLength) {
  std::string header;
  header += '\x01';
  header += 'n';
  header += '\0';
  header += "TYPECREA";
  header += std::string(2, '\0');
  for (int s = 24; s >= 0; s -= 8) header += static_cast<char>(forkLength >> s);
  header += std::string(4, '\0');  // resource fork length
  header += std::string(2, '\0');  // header CRC (not checked)
  std::string bytes = header + encodedFork + std::string(2, '\0');
  static const char* alphabet = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
  std::string text = ":";
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    text += alphabet[(v >> 18) & 63];
    text += alphabet[(v >> 12) & 63];
    text += alphabet[(v >> 6) & 63];
    text += alphabet[v & 63];
  }
  std::string out = "(This file must be converted with BinHex 4.0)\n\n";
  for (std::size_t i = 0; i < text.size(); i += 64) out += text.substr(i, 64) + "\n";
  return out.substr(0, out.size() - 1) + ":\n";
}

TEST(LineDecode, BinHexRunLengthPairs) {
  // 0x41 0x90 0x05: five 0x41; 0x90 0x00: one literal 0x90.
  std::string fork = std::string("\x41\x90\x05\x90\x00\x42", 6);
  Harness h;
  h.AddBody(Article(BinHex(fork, 7)));
  h.Run();
  EXPECT_TRUE(h.errors.empty()) << (h.reports.empty() ? "" : h.reports[0]);
  EXPECT_EQ(Only(h), std::string("AAAAA\x90\x42", 7));
}

TEST(LineDecode, QuotedPrintableSoftBreakJoinsLines) {
  Harness h;
  h.AddBody(Article("a=3Db=\nc  \n=41=4x=\n", "q"));
  DecodeJob job;
  job.options = kJobIgnoreHeaders;
  job.mode = kModeQuotedPrintable;
  job.fileName = "q.txt";
  h.Run(job);
  EXPECT_EQ(h.Outputs()["q.txt"].substr(0, 0), "");
  // Ignore Headers starts at the first line, so the header lines are text too.
  std::string out = h.Outputs()["q.txt"];
  EXPECT_NE(out.find("a=bc\r\nA=4x"), std::string::npos) << out;
}

TEST(LineDecode, CustomTableAlphabet) {
  // UU lines of our own, then every character mapped through a shuffled
  // alphabet announced by a "table" line.
  const std::string uu = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
  std::string custom = uu;
  std::reverse(custom.begin(), custom.end());
  std::string data = RandomBytes(200, 6);
  std::string lines = UULines(data), mapped;
  for (std::size_t from = 0; from < lines.size();) {
    std::size_t nl = lines.find('\n', from);
    std::string line = lines.substr(from, nl - from);
    if (line != "end")
      for (char& c : line) c = custom[uu.find(c)];
    mapped += line + "\n";
    from = nl + 1;
  }
  Harness h;
  h.AddBody(Article("table\n" + custom.substr(0, 32) + "\n" + custom.substr(32) + "\nbegin 644 t.bin\n" + mapped));
  h.Run();
  EXPECT_TRUE(h.errors.empty()) << (h.reports.empty() ? "" : h.reports[0]);
  EXPECT_EQ(Only(h), data);
}

TEST(LineDecode, NamelessJpegIsSavedAsDefault) {
  std::string data = RandomBytes(300, 7);
  Harness h;
  h.AddBody("From: a@b\nSubject: no name here\nMIME-Version: 1.0\nContent-Type: image/jpeg\n"
            "Content-Transfer-Encoding: base64\n\n" + Base64Lines(data));
  h.Run();
  EXPECT_TRUE(h.errors.empty());
  EXPECT_EQ(h.Outputs()["default.JPG"], data);
}

}  // namespace
