/*
 * Gives the article tests a scratch data directory, a recorder for the work a store hands out, and
 * a reader and writer of article files. Reader and writer spell out the file layout themselves and
 * take only Crc16 from the article code, so a mistake in the store's own layout code shows up as a
 * difference. ParseArticleFile checks a file the store has written, while WriteRawArticleFile
 * makes files for a store to load, with older layouts or damage if wanted. The fixtures build on
 * each other, the base being set up first and torn down last.
 */
#pragma once
#include <gtest/gtest.h>

#include <QDir>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "articles/Article.h"
#include "articles/Articles.h"
#include "articles/ArticleServices.h"
#include "articles/Crc16.h"
#include "platform/ScriptedUiHost.h"
#include "tests/support/DataDirFixture.h"

namespace articletest {

// A scratch data directory entered for the test; the files directory is
// FILES inside it, as without a configuration.
class TempDirTest : public DataDirFixture {
protected:
  void SetUp() override {
    DataDirFixture::SetUp();
    // A relative path, so the base must have entered the scratch directory first.
    QDir().mkpath("FILES");
  }
  static std::string Files(const std::string& name) { return "FILES/" + name; }

  // Boxes shown whose text contains `part`.
  int BoxesWith(const std::string& part) const {
    int n = 0;
    for (const auto& a : ui.host.asked)
      if (a.kind == platform::ScriptedUiHost::Asked::Box && a.text.find(part) != std::string::npos) ++n;
    return n;
  }
};

// Records what the store asks of the communications manager and decoder.
class RecordingServices : public ArticleServices {
public:
  struct Fetch {
    std::uint32_t servers;
    std::int32_t group;
    std::uint32_t id;
    int add;
  };
  // Hands out a plain pointer to itself, which the destructor withdraws; the recorder must
  // therefore outlive the stores that use it.
  RecordingServices() { SetArticleServices(this); }
  ~RecordingServices() override { SetArticleServices(nullptr); }
  void QueueArticle(std::uint32_t servers, std::int32_t group, std::uint32_t id, int add) override {
    fetches.push_back({servers, group, id, add});
  }
  std::uint32_t ExcludedServers() override { return excluded; }
  void QueueSearch(std::int32_t group, std::uint32_t id, int parts, const std::string& starred,
                   const std::uint8_t (&missing)[32]) override {
    // The 32 bytes are copied, since the caller's array need not outlive the call.
    searches.push_back({group, id, parts, starred, std::vector<std::uint8_t>(missing, missing + 32)});
  }
  void QueuePost(std::int32_t number) override { posts.push_back(number); }
  void DecodeArticle(std::int32_t group, std::uint32_t id) override { decoded.push_back({group, id}); }

  struct Search {
    std::int32_t group;
    std::uint32_t id;
    int parts;
    std::string starred;
    std::vector<std::uint8_t> missing;
  };
  std::vector<Fetch> fetches;
  std::vector<Search> searches;
  std::vector<std::pair<std::int32_t, std::uint32_t>> decoded;
  std::vector<std::int32_t> posts;
  std::uint32_t excluded = 0;
};

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Lowest byte first: D0 C0 DE FA reads as 0xFADEC0D0. The top byte is widened to unsigned before
// the shift, because as an int it could run into the sign bit. The caller makes sure that four
// bytes are there.
inline std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint16_t U16(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// One record as an article file holds it, read independently of the store.
struct FileRecord {
  // The offset is the place of the record's two length bytes in the file; the fixed fields begin 2
  // bytes later.
  std::uint32_t offset, id, servers, expired, source, flags, file, date, lines, bytes;
  std::uint16_t textLength, root, hash;
  std::uint8_t part, parts, msgIdLen, refsLen, subjectLen, fromLen;
  std::string text;  // up to its NUL
};

// Parses an article file of the written layout; fails the test on any
// departure from it.
inline std::vector<FileRecord> ParseArticleFile(const std::string& path, std::uint32_t* headerOut = nullptr) {
  std::vector<FileRecord> records;
  std::vector<unsigned char> b = ReadAll(path);
  EXPECT_GE(b.size(), 1024u + 48u);
  // EXPECT only records the failure and goes on, so this return is what keeps the reads below
  // inside the buffer. The smallest whole file is the 1024-byte header block and a 48-byte
  // terminator.
  if (b.size() < 1024 + 48) return records;
  EXPECT_EQ(U32(b, 0), 0xFADEC0D0u);
  EXPECT_EQ(U32(b, 4), 259u);
  EXPECT_EQ(U32(b, 20) & 0xF0000000u, 0u) << "bits 28..31 are never written";
  // The seven header values take up 28 bytes; the rest of the block has to be zero.
  for (std::size_t i = 28; i < 1024; ++i) EXPECT_EQ(b[i], 0) << "header block padding at " << i;
  if (headerOut)
    for (int i = 0; i < 7; ++i) headerOut[i] = U32(b, 4 * i);
  std::size_t at = 1024;
  for (;;) {
    EXPECT_LE(at + 48, b.size());
    if (at + 48 > b.size()) break;
    FileRecord r{};
    r.offset = static_cast<std::uint32_t>(at);
    r.textLength = U16(b, at);
    // A text length of 0 marks the terminator, which is 48 zero bytes and must end the file.
    if (r.textLength == 0) {
      for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(b[at + i], 0) << "terminator byte " << i;
      EXPECT_EQ(at + 48, b.size()) << "nothing follows the terminator";
      break;
    }
    EXPECT_EQ(r.textLength % 2, 0) << "text length is even";
    EXPECT_LE(r.textLength, 1024);
    // After the 2-byte length come 46 fixed bytes: nine 32-bit values, two 16-bit ones and six
    // single bytes. The text therefore starts 48 bytes into the record.
    std::size_t f = at + 2;
    r.id = U32(b, f);
    r.servers = U32(b, f + 4);
    r.expired = U32(b, f + 8);
    r.source = U32(b, f + 12);
    r.flags = U32(b, f + 16);
    r.file = U32(b, f + 20);
    r.date = U32(b, f + 24);
    r.lines = U32(b, f + 28);
    r.bytes = U32(b, f + 32);
    r.root = U16(b, f + 36);
    r.hash = U16(b, f + 38);
    r.part = b[f + 40];
    r.parts = b[f + 41];
    r.msgIdLen = b[f + 42];
    r.refsLen = b[f + 43];
    r.subjectLen = b[f + 44];
    r.fromLen = b[f + 45];
    std::size_t t = at + 48;
    EXPECT_LE(t + r.textLength, b.size());
    if (t + r.textLength > b.size()) break;
    r.text = std::string(reinterpret_cast<const char*>(&b[t]));
    // Four pieces joined by three tabs.
    std::size_t expect = r.msgIdLen + r.refsLen + r.subjectLen + r.fromLen + 3u;
    EXPECT_EQ(r.text.size(), expect) << "the lengths describe the text";
    // A text of 19 characters is stored in 20 bytes with its NUL, one of 20 characters in 22 with
    // a further padding byte.
    EXPECT_EQ(r.textLength, (r.text.size() + 2) & ~std::size_t{1}) << "text, NUL, padded to even";
    EXPECT_EQ(r.hash, Crc16(r.text.data(), r.msgIdLen));
    records.push_back(r);
    at = t + r.textLength;
  }
  return records;
}

// A raw article file, for loading tests: layout chosen by `version`.
struct RawRecord {
  std::uint32_t id, flags, file, date;
  std::string msgId, refs, subject, from;
  std::uint32_t servers = 0x40000000;
};
inline void WriteRawArticleFile(const std::string& path, std::uint32_t version, std::uint32_t hdrFlags,
                                std::uint32_t stamp, const std::vector<RawRecord>& records,
                                std::uint32_t signature = 0xFADEC0D0, bool terminator = true) {
  std::string out(1024, '\0');
  std::uint32_t h[7] = {signature, version, 1, 100, static_cast<std::uint32_t>(records.size()), hdrFlags, stamp};
  std::memcpy(out.data(), h, sizeof h);
  for (const RawRecord& r : records) {
    std::string text = r.msgId + '\t' + r.refs + '\t' + r.subject + '\t' + r.from;
    std::size_t len = (text.size() + 2) & ~std::size_t{1};
    std::string rec(48, '\0');
    std::uint16_t tl = static_cast<std::uint16_t>(len);
    std::memcpy(&rec[0], &tl, 2);
    // Expired and source masks are 0, and each record claims 10 lines and 1000 bytes.
    std::uint32_t fixed[9] = {r.id, r.servers, 0, 0, r.flags, r.file, r.date, 10, 1000};
    std::memcpy(&rec[2], fixed, sizeof fixed);
    // root and hash are left 0: older layouts have them recomputed.
    if ((version & 0xFF) == 3) {
      // The low byte of the version picks the record layout: 259 is 0x103 and gives 3, 256 is
      // 0x100 and gives 0.
      std::uint16_t hash = Crc16(r.msgId.data(), r.msgId.size());
      std::memcpy(&rec[2 + 38], &hash, 2);
    }
    rec[2 + 42] = static_cast<char>(r.msgId.size());
    rec[2 + 43] = static_cast<char>(r.refs.size());
    rec[2 + 44] = static_cast<char>(r.subject.size());
    rec[2 + 45] = static_cast<char>(r.from.size());
    // Layout 0 stores one byte more than the length says. A text of 8 characters has length 10 and
    // takes 11 bytes there, but 10 in the others.
    text.resize((version & 0xFF) == 0 ? len + 1 : len, '\0');
    out += rec + text;
  }
  // Left out to make a file that ends without its closing record.
  if (terminator) out += std::string(48, '\0');
  WriteAll(path, out);
}

// An overview line: number, subject, From, date, message-id, references,
// bytes, lines and the extra fields.
inline std::string OverviewText(int number, const std::string& subject, const std::string& msgId,
                                const std::string& date = "Tue, 14 Nov 2023 22:13:20 GMT",
                                const std::string& extra = "", int lines = 100) {
  // The references field is left empty, and extra has to bring its own leading tab.
  return std::to_string(number) + "\t" + subject + "\tposter@example.com\t" + date + "\t" + msgId +
         "\t\t12345\t" + std::to_string(lines) + extra + "\n";
}

// The store of group 5, loaded, with the services recorded.
class StoreTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    store = std::make_unique<Articles>(5);
    // Lets the store finish loading, so that tests start from a settled one.
    store->RunToIdle();
  }
  void TearDown() override {
    // The store goes first, while the base still keeps the scratch directory.
    store.reset();
    TempDirTest::TearDown();
  }
  // Declared before the store, so it is constructed earlier and destroyed later.
  RecordingServices services;
  std::unique_ptr<Articles> store;
};

}  // namespace articletest
