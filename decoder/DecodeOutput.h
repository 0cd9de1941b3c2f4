#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "decoder/LineDecoder.h"
#include "decoder/BackgroundWriter.h"
#include "decoder/BlockFile.h"
#include "foundation/FileIO.h"

// Where and under which name a decoded file is written, and the writing
// itself. A name taken from an article never leaves the decode directory:
// only a file name the user gives in a job may name another directory.

// The group's decode settings (the positions of the options on its page).
struct DecodeSettings {
  int dirMode = 0;         // 0 root, 1 root/news.group.name, 2 root/news/group/name, 3 root/ngn
  int longNameMode = 3;    // 0 8.3, 1 8.3 keeping the sequence, 2 last 8.3, 3 long names
  int collisionMode = 0;   // 0 increment name, 1 increment extension, 2 overwrite, 3 skip (error)
  int afterDecodeMode = 0; // 0 leave, 1 remove attachment, 2 delete post
  int errorMode = 0;       // 0 save/leave, 1 save/remove, 2 do not save/leave, 3 delete post
};

constexpr int kLongNames = 3;
constexpr int kPreserveSequence = 1;
constexpr std::size_t kOutputNameMax = 80;
constexpr std::size_t kExtensionMax = 31;

// The decode directory for a group: the base with a separator added, and
// for the modes 1 to 3 a directory made from the group name.
std::string DecodeDirectory(const std::string& base, const std::string& groupName, int dirMode);

// The name-copy rule: up to the end or a double quote; a '\' or '/' starts
// the name afresh; spaces are dropped unless long names are allowed.
std::string CopyName(std::string_view text, bool longNames);

// A name cut to `max` characters; an extension of up to kExtensionMax
// characters survives the cut.
std::string CutKeepingExtension(std::string_view name, std::size_t max);

// The name of a new file before the collision rules.
struct OutputName {
  std::string directory;  // a job's own directory part ("" = the decode directory)
  std::string longName;   // the cleaned name before shortening
  std::string name;
  std::string extension;
  bool isDefault = false;
};

// Cleans and shortens a name (steps 2 to 7 of deciding a name): `head` is
// the file's first bytes, for the type signatures.
OutputName DecideOutputName(const std::string& rawName, bool fromJob, int longNameMode,
                            const std::string& contentType, const unsigned char* head,
                            std::size_t headLength);
// Steps 5 and 6 again on a long name (the mode keeping the sequence retries
// with one leading zero less).
std::string ShortenName(const std::string& longName, int longNameMode);
// The extension a signature gives ("JPG", ...), or null.
const char* SignatureExtension(const unsigned char* head, std::size_t length);

class DecodeOutput : public DecodeSink {
public:
  DecodeOutput();
  ~DecodeOutput() override;

  void SetDirectory(const std::string& directory) { decodeDir = directory; }
  const std::string& Directory() const { return decodeDir; }
  void SetSettings(const DecodeSettings& s) { settings = s; }
  const DecodeSettings& Settings() const { return settings; }
  // A job starts: its own file name (used once), name options, quietness.
  void StartJob(const std::string& jobFileName, bool incrementName, bool incrementExtension,
                bool quiet);

  // The name sources of the detection rules.
  void SetNameFromText(std::string_view text) {
    outputName = CutKeepingExtension(CopyName(text, LongNames()), kOutputNameMax);
  }
  void SetName(std::string_view name) { outputName = CutKeepingExtension(name, kOutputNameMax); }
  void ClearName() { outputName.clear(); }
  const std::string& Name() const { return outputName; }
  void SetContentType(std::string_view type) { contentType = std::string(type.substr(0, kOutputNameMax)); }
  bool LongNames() const { return settings.longNameMode == kLongNames; }

  // The saved text file of the current article.
  int OpenSavedText(const std::string& path);
  void SavedTextLine(std::string_view line);
  void CloseSavedText();
  bool SavedTextOpen() const { return savedText != nullptr; }

  // DecodeSink.
  int WriteOutput(const unsigned char* data, std::size_t count, std::uint32_t dataCrc) override;
  int CloseOutput() override;
  void ExpectedSize(std::int64_t bytes) override { expected = bytes; }
  void DecodeWarning(const std::string& text) override;

  bool OutputFailed() const { return failed; }
  void ClearFailed() { failed = false; }

  // Told of every file closed: its path, size and CRC-32.
  std::function<void(const std::string& path, std::int64_t size, std::uint32_t crc)> onFileClosed;
  // Told when the output of a file fails (its path, or the last one tried).
  std::function<void(const std::string& path, const std::string& reason)> onOutputFailed;
  // Quiet jobs: lines for the status log.
  std::function<void(const std::string& line)> onLog;

private:
  int CreateFile(const unsigned char* head, std::size_t length);
  void ReportFileError();
  void Failed(const std::string& reason);
  void Message(const std::string& text);

  std::string decodeDir;
  DecodeSettings settings;
  std::string jobFileName;
  bool jobNameUsed = false;
  bool incrementName = false;
  bool incrementExtension = false;
  bool quiet = false;
  std::string outputName;
  std::string contentType;
  BlockFile file;
  BackgroundWriter writer;
  std::string path;
  std::int64_t written = 0;
  std::int64_t expected = 0;  // the size announced for the file, 0 when none
  std::uint32_t crc = 0xFFFFFFFFu;
  bool failed = false;
  std::unique_ptr<CFileIO> savedText;
};
