#pragma once
#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "articles/DecodeFiles.h"
#include "articles/Decodart.h"
#include "platform/ScriptedUiHost.h"

namespace decodetest {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// An article as fetched: a header block, an empty line, the body.
inline std::string Article(const std::string& body, const std::string& subject = "test") {
  return "From: poster@example.invalid\nSubject: " + subject + "\nMessage-ID: <1@x>\n\n" + body;
}

// Runs one decode job over bodies written into a temporary directory and
// keeps what came out: finished files, error codes and reports, boxes.
class Harness {
public:
  struct Finished {
    std::string path;
    std::int64_t size;
    std::uint32_t crc;
  };

  Harness() : root(tmp.path().toStdString()), decodeDir(root / "out") {}

  std::string AddBody(const std::string& text) {
    fs::path p = root / "bodies" / ("F" + std::to_string(bodies.size() + 1) + ".TXT");
    WriteAll(p, text);
    bodies.push_back(p.string());
    return p.string();
  }

  // Decodes every body added so far in one job.
  void Run(DecodeJob job = DecodeJob()) {
    BodyFileArticles files(bodies, decodeDir.string(), groupName, settings);
    files.filesDir = (root / "work").string();
    Decoder decoder(files);
    decoder.Output().onFileClosed = [this](const std::string& path, std::int64_t size, std::uint32_t crc) {
      finished.push_back({path, size, crc});
    };
    decoder.onError = [this](int code, const std::string& report) {
      errors.push_back(code);
      reports.push_back(report);
    };
    decoder.onLog = [this](const std::string& line) { log.push_back(line); };
    if (job.articles.empty())
      for (std::uint32_t i = 1; i <= bodies.size(); ++i) job.articles.push_back(i);
    decoder.QueueDecodeJob(job);
    decoder.RunToIdle();
    lastResult = decoder.Lines().result;
  }

  // The files in the decode directory, by name relative to it.
  std::map<std::string, std::string> Outputs() const {
    std::map<std::string, std::string> out;
    if (!fs::exists(decodeDir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(decodeDir))
      if (e.is_regular_file()) out[fs::relative(e.path(), decodeDir).string()] = ReadAll(e.path());
    return out;
  }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& a : ui.host.asked) out.push_back(a.text);
    return out;
  }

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
};

// Random bytes from a fixed seed.
inline std::string RandomBytes(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace decodetest
