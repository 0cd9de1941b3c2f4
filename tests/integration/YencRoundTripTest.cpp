// A 200 MiB file through quorvel-cli and a real INN: composed as a multi-part
// yEnc post (more than 255 parts at the default part size), sent from the
// outbox, fetched and decoded back byte for byte.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CliProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RealPeers.h"

namespace {

using testpeers::InnServer;

constexpr std::size_t kFileSize = std::size_t{200} << 20;
constexpr std::size_t kChunk = std::size_t{1} << 20;

// Random bytes from a fixed seed, written a chunk at a time.
bool WriteRandomFile(const std::string& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> chunk(kChunk / 8);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t done = 0; done < size; done += kChunk) {
    for (auto& v : chunk) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = x;
    }
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(std::min(kChunk, size - done)));
  }
  return static_cast<bool>(out);
}

// Compares two files a chunk at a time; empty when they are the same, else
// where they part.
std::string Difference(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return "cannot open " + (fa ? b : a);
  std::vector<char> ba(kChunk), bb(kChunk);
  for (std::size_t at = 0;; at += kChunk) {
    fa.read(ba.data(), static_cast<std::streamsize>(kChunk));
    fb.read(bb.data(), static_cast<std::streamsize>(kChunk));
    if (fa.gcount() != fb.gcount()) return "sizes differ near byte " + std::to_string(at);
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0)
      return "bytes differ in the MiB at " + std::to_string(at);
    if (fa.gcount() == 0) return {};
  }
}

class YencRoundTripTest : public ::testing::Test, public CliProcess {
public:
  YencRoundTripTest() : CliProcess({120000, true}) {}

protected:
  void SetUp() override { ASSERT_TRUE(root.isValid()); }
  // The exit status; both streams in out, and in the log for failures.
  int Cli(const QStringList& words, std::string* out = nullptr) {
    const CliResult r = CliProcess::Run(words);
    log += r.out.size() > 4000 ? r.out.substr(r.out.size() - 4000) : r.out;
    if (out) *out = r.out;
    return r.exitCode;
  }
  std::string log;
};

TEST_F(YencRoundTripTest, A200MiBFileComesBackByteIdenticalThroughFetchAndDecode) {
  QUORVEL_REQUIRE_PEER(testpeers::InnMissing());
  InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;

  const std::string source = root.path().toStdString() + "/video.bin";
  ASSERT_TRUE(WriteRandomFile(source, kFileSize));
  const QString body = root.path() + "/body.txt";
  WriteAll(body, "The video.\n");

  ASSERT_EQ(Cli({"server", "add", QString("127.0.0.1:%1").arg(inn.Port()), "--flag", "Post Here"}), 0) << log;
  ASSERT_EQ(Cli({"group", "add", "misc.test"}), 0) << log;
  ASSERT_EQ(Cli({"group", "defaults", "--set", "FromAddress=me@quorvel.test"}), 0) << log;
  ASSERT_EQ(Cli({"--no", "compose", "new", "--group", "misc.test", "--subject", "round trip", "--body", body,
                 "--attach", QString::fromStdString(source), "--encoding", "yenc"}),
            0)
      << log;
  std::string out;
  ASSERT_EQ(Cli({"outbox", "send", "--timeout", "100"}, &out), 0) << log;
  ASSERT_EQ(Cli({"get-headers", "--timeout", "60"}), 0) << log;

  ASSERT_EQ(Cli({"articles", "misc.test", "--format", "tsv"}, &out), 0) << log;
  QStringList fetch{"fetch", "misc.test"};
  QStringList decode{"decode", "--group", "misc.test"};
  std::istringstream rows(out);
  for (std::string row; std::getline(rows, row);) {
    const std::string id = row.substr(0, row.find('\t'));
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    fetch << QString::fromStdString(id);
    decode << QString::fromStdString(id);
  }
  const int parts = static_cast<int>((kFileSize + 767999) / 768000);
  ASSERT_EQ(fetch.size() - 2, parts) << out;
  ASSERT_EQ(Cli(fetch + QStringList{"--timeout", "100"}), 0) << log;

  ASSERT_EQ(Cli(decode, &out), 0) << out;
  // "path <tab> size <tab> CRC-32" of the one file written.
  std::string decoded;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.find("video.bin\t") != std::string::npos) decoded = line.substr(0, line.find('\t'));
  ASSERT_FALSE(decoded.empty()) << out;
  EXPECT_NE(out.find("\t" + std::to_string(kFileSize) + "\t"), std::string::npos) << out;
  if (decoded.front() != '/') decoded = Data().toStdString() + "/" + decoded;
  EXPECT_EQ(Difference(source, decoded), "");
}

}  // namespace
