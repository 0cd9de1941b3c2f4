/*
 * Gives the decoder tests their input and a place to run it. The encoders turn raw bytes into
 * yEnc, UU or Base64 text, AddBody stores such text as numbered body files, and Run sends them
 * through one decode job. Callbacks collect what the job reports in the Harness fields, and
 * Outputs or Only read the decoded files back for comparison with the raw bytes. Everything lives
 * in a temporary directory that goes away with the Harness, so results must be read while it
 * exists.
 */
#pragma once
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/DecodeFiles.h"
#include "decoder/Decoder.h"
#include "platform/ScriptedUiHost.h"

namespace decodetest {

namespace fs = std::filesystem;

// Binary mode keeps line breaks and zero bytes as they are. A file that cannot be opened reads as
// an empty string.
inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, so the file is flushed and closed by the end of this statement and
  // can be read at once.
  std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// An article as fetched: a header block, an empty line, the body.
inline std::string Article(const std::string& body, const std::string& subject = "test") {
  return "From: poster@example.invalid\nSubject: " + subject + "\nMessage-ID: <1@x>\n\n" + body;
}

// Body files where some articles are the description part (part 0).
class TestArticles : public BodyFileArticles {
public:
  using BodyFileArticles::BodyFileArticles;
  // The base class finds the article; partZero alone then decides the flag, also resetting it to
  // false for ids not in the set.
  bool FindArticle(int group, std::uint32_t id, Article& out) override {
    if (!BodyFileArticles::FindArticle(group, id, out)) return false;
    out.partZero = partZero.count(id) != 0;
    return true;
  }
  void SetFlags(int, std::uint32_t id, std::uint32_t set, std::uint32_t clear) override {
    // `clear` is applied last and wins when a bit is in both masks. Starting from 0x1, set 0x2
    // with clear 0x1 leaves 0x2.
    flags[id] = (flags[id] | set) & ~clear;
  }
  std::set<std::uint32_t> partZero;
  std::map<std::uint32_t, std::uint32_t> flags;
};

// Runs one decode job over bodies written into a temporary directory and
// keeps what came out: finished files, error codes and reports, boxes.
class Harness {
public:
  struct Finished {
    std::string path;
    std::int64_t size;
    std::uint32_t crc;
  };

  // `root` is built from `tmp`, and `decodeDir` from `root`. Members are initialised in the order
  // they are declared, so that order must stay.
  Harness() : root(tmp.path().toStdString()), decodeDir(root / "out") {}

  std::string AddBody(const std::string& text) {
    // Numbering starts at 1 to match the article ids used in Run: the first body is F1.TXT and has
    // id 1.
    fs::path p = root / "bodies" / ("F" + std::to_string(bodies.size() + 1) + ".TXT");
    WriteAll(p, text);
    bodies.push_back(p.string());
    return p.string();
  }

  // Decodes every body added so far in one job.
  void Run(DecodeJob job = DecodeJob()) {
    // The article source lives only during Run, so its flags are copied out at the end.
    TestArticles files(bodies, decodeDir.string(), groupName, settings);
    files.filesDir = (root / "work").string();
    files.partZero = partZero;
    for (std::uint32_t i = 1; i <= bodies.size(); ++i) files.flags[i] = 0x1;  // ART_DECODING
    Decoder decoder(files);
    // The callbacks append, so a second Run on the same Harness adds to the earlier files, errors
    // and log, while lastResult and flags are replaced.
    decoder.Output().onFileClosed = [this](const std::string& path, std::int64_t size, std::uint32_t crc) {
      finished.push_back({path, size, crc});
    };
    decoder.onError = [this](int code, const std::string& report) {
      errors.push_back(code);
      reports.push_back(report);
    };
    decoder.onLog = [this](const std::string& line) { log.push_back(line); };
    // An empty job means all bodies, ids 1 to bodies.size(); a job that names its articles keeps
    // its own choice and order.
    if (job.articles.empty())
      for (std::uint32_t i = 1; i <= bodies.size(); ++i) job.articles.push_back(i);
    decoder.QueueDecodeJob(job);
    // Does the work before returning, so the result and flags read below are those of the finished
    // job.
    decoder.RunToIdle();
    lastResult = decoder.Lines().result;
    flags = files.flags;
  }

  // The files in the decode directory, by name relative to it.
  std::map<std::string, std::string> Outputs() const {
    std::map<std::string, std::string> out;
    // A job that wrote nothing may leave no directory, and the iterator would throw on a missing
    // one.
    if (!fs::exists(decodeDir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(decodeDir))
      if (e.is_regular_file()) out[fs::relative(e.path(), decodeDir).string()] = ReadAll(e.path());
    return out;
  }

  // The texts of the message boxes, in the order they were asked.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& a : ui.host.asked) out.push_back(a.text);
    return out;
  }

  // Declared first and so destroyed last, which keeps the scripted host in place while the other
  // members go.
  platform::ScopedScriptedUi ui;
  QTemporaryDir tmp;
  fs::path root;
  fs::path decodeDir;
  std::string groupName = "alt.binaries.test";
  DecodeSettings settings;
  std::vector<std::string> bodies;
  std::vector<Finished> finished;
  std::vector<int> errors;
  std::vector<std::string> reports;
  std::vector<std::string> log;
  int lastResult = 0;
  std::set<std::uint32_t> partZero;
  std::map<std::uint32_t, std::uint32_t> flags;  // after the job
};

// The one file a job wrote, or how many there were instead.
inline std::string Only(const Harness& h) {
  // With no file or several, the text "<0 files>" or "<2 files>" fails the comparison and shows
  // why in the test output.
  auto out = h.Outputs();
  return out.size() == 1 ? out.begin()->second : "<" + std::to_string(out.size()) + " files>";
}

// Random bytes from a fixed seed.
inline std::string RandomBytes(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  // The + 1 gives seed 0 a state of 1. A state of 0 would stay 0 through every shift and xor
  // below.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// A yEnc encoding of our own for small test bodies (the independent
// encoders are tried in PeersTest): critical characters escaped, 64 per line.
inline std::string YencLines(const std::string& data) {
  std::string out, line;
  for (unsigned char b : data) {
    auto c = static_cast<unsigned char>(b + 42);
    // Byte 19 becomes 61, which is "=", and is written as "=}" since 61 + 64 = 125. Byte 214 wraps
    // to 0 and becomes "=@". A dot is escaped only at the start of a line, where NNTP gives it a
    // special meaning.
    if (c == 0 || c == '\n' || c == '\r' || c == '=' || (line.empty() && c == '.')) {
      line += '=';
      c = static_cast<unsigned char>(c + 64);
    }
    line += static_cast<char>(c);
    // Tested after the whole character is added, so an escape pair is never split and a line may
    // reach 65 characters.
    if (line.size() >= 64) {
      out += line + "\n";
      line.clear();
    }
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

// Declared ahead because the yEnc writers below call it, while its body follows the include at the
// end of the header.
inline std::uint32_t Crc(const std::string& data);

inline std::string YencSingle(const std::string& name, const std::string& data) {
  char end[80];
  std::snprintf(end, sizeof end, "=yend size=%zu crc32=%08x\n", data.size(), Crc(data));
  return "=ybegin line=64 size=" + std::to_string(data.size()) + " name=" + name + "\n" + YencLines(data) + end;
}

// Part `part` of `parts` of a multi-part yEnc file cut into `partSize` pieces.
inline std::string YencPart(const std::string& name, const std::string& data, std::size_t part,
                            std::size_t parts, std::size_t partSize) {
  // Parts count from 1; part 0 would wrap round. For 9000 bytes in pieces of 3000, part 2 begins
  // at offset 3000 and its =ypart line says begin=3001 end=6000, counted from 1 with the end
  // included.
  std::size_t begin = (part - 1) * partSize;
  std::string piece = data.substr(begin, partSize);
  char head[200], end[120];
  // Here size is that of the whole file, while the =yend line below gives the size of the piece. A
  // very long name would be cut to fit the buffer.
  std::snprintf(head, sizeof head, "=ybegin part=%zu total=%zu line=64 size=%zu name=%s\n=ypart begin=%zu end=%zu\n",
                part, parts, data.size(), name.c_str(), begin + 1, begin + piece.size());
  std::snprintf(end, sizeof end, "=yend size=%zu part=%zu pcrc32=%08x\n", piece.size(), part, Crc(piece));
  return head + YencLines(piece) + end;
}

// UU lines of our own: 45 bytes a line, '`' for zero, then "`" and "end".
inline std::string UULines(const std::string& data) {
  // Maps 1 to 63 onto "!" to "_", and 0 onto "`" instead of a blank. A full line of 45 bytes
  // therefore starts with "M".
  auto enc = [](unsigned v) { return static_cast<char>(v ? v + 32 : '`'); };
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 45) {
    std::size_t n = std::min<std::size_t>(45, data.size() - i);
    out += enc(static_cast<unsigned>(n));
    // Three bytes always become four characters, with zeros in place of missing bytes; the length
    // at the front tells how many are real. "Cat" gives "#0V%T".
    for (std::size_t j = 0; j < n; j += 3) {
      unsigned a = static_cast<unsigned char>(data[i + j]);
      unsigned b = j + 1 < n ? static_cast<unsigned char>(data[i + j + 1]) : 0;
      unsigned c = j + 2 < n ? static_cast<unsigned char>(data[i + j + 2]) : 0;
      out += enc(a >> 2);
      out += enc(((a << 4) | (b >> 4)) & 63);
      out += enc(((b << 2) | (c >> 6)) & 63);
      out += enc(c & 63);
    }
    out += '\n';
  }
  // No "begin" line is written here, so a test has to put its own in front.
  return out + "`\nend\n";
}

inline std::string Base64Lines(const std::string& data, bool pad = true) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string flat;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (i + 2 < data.size()) v |= static_cast<unsigned char>(data[i + 2]);
    flat += alphabet[(v >> 18) & 63];
    flat += alphabet[(v >> 12) & 63];
    // Without padding a zero byte marks the gap; it is not in the alphabet, so the erase below
    // removes just these marks. The single byte "M" gives "TQ==" with padding and "TQ" without.
    flat += i + 1 < data.size() ? alphabet[(v >> 6) & 63] : (pad ? '=' : '\0');
    flat += i + 2 < data.size() ? alphabet[v & 63] : (pad ? '=' : '\0');
  }
  flat.erase(std::remove(flat.begin(), flat.end(), '\0'), flat.end());
  std::string out;
  for (std::size_t i = 0; i < flat.size(); i += 76) out += flat.substr(i, 76) + "\n";
  return out;
}

}  // namespace decodetest

#include "decoder/Crc32.h"
// Starts from all ones and inverts at the end, the form yEnc trailers carry. Empty data gives 0.
inline std::uint32_t decodetest::Crc(const std::string& data) {
  return ~Crc32Block(0xFFFFFFFFu, data.data(), data.size());
}
