/*
 * Turns decoded blocks into files: it picks a directory and a free name, writes through a
 * background writer and keeps a running CRC. StartJob resets the job's state and the name setters
 * fill outputName. The first WriteOutput creates the file, because the name also depends on the
 * first bytes. A write error surfaces one step late, at the next block or in CloseOutput, which
 * reports path, size and CRC when all went well. A failure sets a flag that stays until StartJob
 * or ClearFailed.
 */
#include "decoder/DecodeOutput.h"

#include <algorithm>
#include <cstring>

#include "decoder/Crc32.h"
#include "articles/TextMatch.h"
#include "foundation/Panic.h"
#include "platform/UiHost.h"

namespace {

constexpr std::size_t kBaseNameMax = 200;  // a job's own name, before the extension

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string Lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// True for an empty string as well.
bool AllDots(const std::string& s) { return s.find_first_not_of('.') == std::string::npos; }

// A group name as one directory level: no separators, never "." or "..".
std::string SafeComponent(std::string part) {
  for (char& c : part)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
  // DecodeDirectory leaves out an empty level, so a group named ".." decodes straight into the
  // base directory.
  if (AllDots(part)) part.clear();
  return part;
}

// The digits at the end of a name (at most 8), without the zeros that lead
// that run.
std::string TrailingSequence(const std::string& name) {
  // "track0012" gives "12" and "disc000" gives "". The limit of 8 digits keeps 8 - digits.size()
  // in ShortenName from going below zero.
  std::size_t start = name.size();
  while (start > 0 && name.size() - start < 8 && name[start - 1] >= '0' && name[start - 1] <= '9')
    --start;
  while (start < name.size() && name[start] == '0') ++start;
  return name.substr(start);
}

}  // namespace

// For the group comp.lang.c-x, mode 1 adds comp.lang.c-x/, mode 2 adds comp/lang/c-x/ and mode 3
// adds clc-x/.
std::string DecodeDirectory(const std::string& base, const std::string& groupName, int dirMode) {
  std::string dir = LocalPath(base);
  if (dir.empty()) dir = ".";
  if (dir.back() != '/') dir += '/';
  std::string sub;
  switch (dirMode) {
    case 1: sub = SafeComponent(groupName); break;
    case 2: {
      std::size_t from = 0;
      // The last part sets from to one past the size, which ends the loop. Empty parts, as between
      // two dots, add no level.
      while (from <= groupName.size()) {
        std::size_t dot = groupName.find('.', from);
        if (dot == std::string::npos) dot = groupName.size();
        std::string part = SafeComponent(groupName.substr(from, dot - from));
        if (!part.empty()) sub += (sub.empty() ? "" : "/") + part;
        from = dot + 1;
      }
      break;
    }
    case 3:
      for (std::size_t i = 0; i < groupName.size(); ++i) {
        char c = groupName[i];
        if (i == 0 || groupName[i - 1] == '.' || groupName[i - 1] == '-') {
          if (c != '.' && c != '-') sub += c;
        }
        if (c == '-') sub += c;
      }
      sub = SafeComponent(sub);
      break;
    default: break;
  }
  if (!sub.empty()) dir += sub + '/';
  return dir;
}

std::string CutKeepingExtension(std::string_view name, std::size_t max) {
  if (name.size() <= max) return std::string(name);
  const std::size_t dot = name.rfind('.');
  // name.size() - dot counts the dot too. The extension is kept only if at least one character of
  // the name still fits before it: with max 10, "holiday-photos.jpg" becomes "holida.jpg". A
  // leading dot starts no extension.
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= kExtensionMax + 1 && name.size() - dot < max)
    return std::string(name.substr(0, max - (name.size() - dot))) + std::string(name.substr(dot));
  return std::string(name.substr(0, max));
}

std::string CopyName(std::string_view text, bool longNames) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\0') break;
    if (c == '\\' || c == '/') {
      // What came before a separator is discarded, so a text that ends in one gives an empty name.
      out.clear();
      continue;
    }
    if (c == ' ' && !longNames) continue;
    out += c;
  }
  return out;
}

const char* SignatureExtension(const unsigned char* head, std::size_t length) {
  // The length is tested first, so a short block is not read past its end.
  auto at = [&](std::size_t offset, const char* bytes, std::size_t n) {
    return length >= offset + n && std::memcmp(head + offset, bytes, n) == 0;
  };
  if (at(6, "JFIF", 4)) return "JPG";
  if (at(0, "GIF8", 4)) return "GIF";
  if (at(0, "PK\x03\x04", 4)) return "ZIP";
  if (at(0, ".RMF", 4)) return "RM";
  if (at(0, "MZ", 2)) return "EXE";
  if (at(0, "BM", 2)) return "BMP";
  return nullptr;
}

// For "holiday0012", mode 0 gives "holiday0", mode 1 "holida12" and mode 2 "iday0012".
std::string ShortenName(const std::string& longName, int longNameMode) {
  if (longName.size() <= 8) return longName;
  switch (longNameMode) {
    case 0: return longName.substr(0, 8);
    case kPreserveSequence: {
      std::string digits = TrailingSequence(longName);
      return longName.substr(0, 8 - digits.size()) + digits;
    }
    case 2: return longName.substr(longName.size() - 8);
    default: return longName;
  }
}

OutputName DecideOutputName(const std::string& rawName, bool fromJob, int longNameMode,
                            const std::string& contentType, const unsigned char* head,
                            std::size_t headLength) {
  OutputName out;
  bool shortNames = longNameMode != kLongNames;
  // Only the last path component of a name is a name; a job's own directory
  // part is kept apart, an article's is dropped.
  std::string base = rawName;
  // A colon in a job's name does not separate; it stays in the base and becomes '_' below.
  std::size_t sep = base.find_last_of(fromJob ? "/\\" : "/\\:");
  if (sep != std::string::npos) {
    if (fromJob) out.directory = base.substr(0, sep + 1);
    base = base.substr(sep + 1);
  }
  if (base.size() > kBaseNameMax) base.resize(kBaseNameMax);

  std::string clean;
  long lastDot = -1, previousDot = -1;
  for (char ch : base) {
    // Clearing the top bit can produce a control character or a separator, so the tests run on the
    // result: 0xAF becomes '/' and then '_'.
    auto c = static_cast<unsigned char>(ch & 0x7F);
    if (c < 32) {
      c = '!';
    } else if (c == '.') {
      previousDot = lastDot;
      // The position is an index into clean, so the split below still works when short names turn
      // the dot into '-'.
      lastDot = static_cast<long>(clean.size());
      if (shortNames) c = '-';
    } else if (!(c == ' ' && shortNames)) {
      // Control characters must be dealt with before this, since strchr would match a zero byte
      // against the terminator.
      if (std::strchr("=\",<>?*;", c) || c == 127) c = '_';
      else if (c == '|') c = '!';
      else if (shortNames && (c == '+' || c == '[' || c == ']')) c = '_';
      else if (c == ':' || c == '/' || c == '\\') c = '_';
    }
    clean += static_cast<char>(c);
  }

  std::string name = clean, extension;
  if (lastDot >= 0) {
    std::string fullExtension = clean.substr(static_cast<std::size_t>(lastDot) + 1);
    extension = fullExtension.substr(0, shortNames ? 3 : kExtensionMax);
    name = clean.substr(0, static_cast<std::size_t>(lastDot));
    if (shortNames && !fullExtension.empty()) {
      // A doubled extension is dropped once: photo.jpg.jpg gives the name photo. The full
      // extension is compared, not the one cut to three characters.
      if (previousDot >= 0 &&
          static_cast<std::size_t>(lastDot - previousDot - 1) == fullExtension.size() &&
          EqualNoCase(std::string_view(clean).substr(static_cast<std::size_t>(previousDot) + 1,
                                                     fullExtension.size()),
                      fullExtension))
        name = clean.substr(0, static_cast<std::size_t>(previousDot));
      std::size_t n = fullExtension.size();
      // The same for a copy joined by another mark: photo_jpg.jpg also gives photo.
      if (name.size() > n && EqualNoCase(std::string_view(name).substr(name.size() - n), fullExtension)) {
        char before = name[name.size() - n - 1];
        if (before == '.' || before == '-' || before == '_') name.resize(name.size() - n - 1);
      }
    }
  }
  // With long names "..." leaves ".." here; clearing it selects the default name.
  if (AllDots(name) && extension.empty()) name.clear();

  out.longName = name;
  if (name.empty()) {
    name = "default";
    out.isDefault = true;
    if (extension.empty()) {
      std::string type = Lowered(contentType);
      if (type.find("jpeg") != std::string::npos) extension = "JPG";
      else if (type.find("gif") != std::string::npos) extension = "GIF";
    }
  } else {
    name = ShortenName(name, longNameMode);
  }
  // The first bytes outrank the name: GIF data called a.txt is written as a.GIF.
  if (const char* known = SignatureExtension(head, headLength)) extension = known;
  out.name = name;
  out.extension = extension;
  return out;
}

DecodeOutput::DecodeOutput() = default;

DecodeOutput::~DecodeOutput() {
  // The writer may still be using the file, so its last block must finish before the close.
  writer.Wait();
  if (file.IsOpen()) file.Close();
  CloseSavedText();
}

void DecodeOutput::StartJob(const std::string& name, bool incName, bool incExtension, bool isQuiet) {
  jobFileName = name;
  jobNameUsed = false;
  incrementName = incName;
  incrementExtension = incExtension;
  quiet = isQuiet;
  outputName.clear();
  contentType.clear();
  failed = false;
}

void DecodeOutput::Message(const std::string& text) {
  if (quiet) {
    if (onLog) onLog(text);
  } else {
    platform::ShowMessage(text);
  }
}

void DecodeOutput::Failed(const std::string& reason) {
  // Only the first failure reaches the callback; later ones are silent until the flag is cleared.
  if (!failed && onOutputFailed) onOutputFailed(path, reason);
  failed = true;
}

void DecodeOutput::DecodeWarning(const std::string& text) {
  // A quiet job drops the warning; it does not go to onLog.
  if (!quiet) platform::ShowMessage(text);
}

void DecodeOutput::ReportFileError() {
  std::string text = file.ErrorText();
  if (savedText) savedText->WriteLine(text);
  if (quiet) {
    if (onLog) {
      onLog(text);
      onLog(FileCauseText(file.Cause()));
    }
  } else {
    file.ShowError();
  }
}

int DecodeOutput::CreateFile(const unsigned char* head, std::size_t length) {
  bool fromJob = false;
  std::string raw = outputName;
  if (!jobFileName.empty() && !jobNameUsed) {
    raw = jobFileName;
    fromJob = true;
    // Set before the file exists, so a failed attempt uses up the job's name too.
    jobNameUsed = true;
  }
  OutputName chosen = DecideOutputName(raw, fromJob, settings.longNameMode, contentType, head, length);
  std::string dir = decodeDir;
  if (fromJob && !chosen.directory.empty())
    dir = IsAbsolutePath(chosen.directory) ? LocalPath(chosen.directory)
                                            : decodeDir + LocalPath(chosen.directory);
  bool shortNames = settings.longNameMode != kLongNames;
  std::string longName = chosen.longName;
  std::string name = chosen.name, extension = chosen.extension;
  // The counter is appended to these copies, so a second collision gives name2 and not name12.
  std::string baseName = name, baseExtension = extension;
  int counter = 0;
  for (;;) {
    path = dir + name + (extension.empty() ? "" : "." + extension);
    // Extensions starting with "htm" skip the collision rules, so an existing file of that name is
    // truncated by Create.
    if (!FileExists(path) || StartsWithNoCase(extension.data(), extension.size(), "htm")) break;
    int how;
    // The job's own options outrank the group's collision mode.
    if (incrementName) {
      how = 0;
    } else if (incrementExtension) {
      how = 1;
    } else {
      if (settings.longNameMode == kPreserveSequence && !chosen.isDefault) {
        // Each pass takes one leading zero out of the final digits and tries again without using
        // the counter: pic001, pic01, pic1. A long name may shorten to the same text again, but
        // the loop still ends because the zeros run out.
        std::size_t run = longName.size();
        while (run > 0 && longName[run - 1] >= '0' && longName[run - 1] <= '9') --run;
        if (run < longName.size() && longName[run] == '0') {
          longName.erase(run, 1);
          name = baseName = ShortenName(longName, settings.longNameMode);
          continue;
        }
      }
      // Files without a name share "default", so modes 2 and 3 number it instead of overwriting or
      // refusing.
      how = settings.collisionMode;
      if (how == 2 && !chosen.isDefault) break;  // overwrite the older file
      if (how == 3) {
        if (!chosen.isDefault) {
          Failed("the file exists and the collision rule is to skip the decode");
          return 1;
        }
        how = 0;
      } else if (how == 2) {
        how = 0;
      }
    }
    // Stopping at 99 keeps the counter to two digits, which is all the cuts below make room for.
    if (++counter > 99) {
      if (!quiet) platform::ShowMessage("Error - runaway decode");
      Failed("the file exists and so do the 99 names the collision rule tried after it");
      return 1;
    }
    if (how == 0) {
      // Keeps a short name within 8 characters: "holidays" becomes holiday1 to holiday9, then
      // holida10.
      if (shortNames && counter == 1 && baseName.size() > 7) baseName.resize(7);
      if (shortNames && counter == 10 && baseName.size() > 6) baseName.resize(6);
      name = baseName + std::to_string(counter);
    } else {
      // Likewise within 3 characters: "jpg" becomes jp1 to jp9, then j10.
      if (shortNames && counter == 1 && baseExtension.size() > 2) baseExtension.resize(2);
      if (shortNames && counter == 10 && baseExtension.size() > 1) baseExtension.resize(1);
      extension = baseExtension + std::to_string(counter);
    }
  }
  if (file.IsOpen()) {
    writer.Wait();
    Panic("Decodart", __LINE__, PanicWarning, 170006, 0);
    file.Close();
  }
  if (savedText) savedText->WriteLine(">>> Saving to " + path);
  if (file.Create(path) != 0) {
    ReportFileError();
    Failed(file.ErrorText());
    return 1;
  }
  written = 0;
  crc = 0xFFFFFFFFu;
  // Name() now gives the name really used, counter included.
  if (!chosen.isDefault) outputName = name + (extension.empty() ? "" : "." + extension);
  return 0;
}

int DecodeOutput::WriteOutput(const unsigned char* data, std::size_t count, std::uint32_t dataCrc) {
  if (!file.IsOpen() && CreateFile(data, count) != 0) return 1;
  // The block goes on while the decoder fills the other buffer; a failure
  // shows at the next block or at the close.
  if (writer.Wait() != 0) {
    ReportFileError();
    Failed(file.ErrorText());
    return 1;
  }
  // Room for the announced size, never much beyond what is written: a
  // size that lies takes no more than this.
  constexpr std::int64_t kReserveAhead = std::int64_t{64} << 20;
  // With 1 GiB announced, a first block of 1 MiB reserves up to 65 MiB, and each further block
  // moves that mark on until it meets the announced size.
  if (expected > 0)
    file.Reserve(static_cast<std::uint64_t>(std::min(expected, written + static_cast<std::int64_t>(count) + kReserveAhead)));
  writer.Start(file, data, count);
  // Extends the CRC without reading the block again. It needs dataCrc to be the register over this
  // block started at 0; the old register, carried over count zero bytes, then supplies the missing
  // part.
  crc = dataCrc ^ Crc32Zeros(crc, count);
  written += static_cast<std::int64_t>(count);
  return 0;
}

int DecodeOutput::CloseOutput() {
  // The announced size belongs to one file, so it is cleared even when none was opened.
  expected = 0;
  if (!file.IsOpen()) return 0;
  if (writer.Wait() != 0) {
    file.Close();
    ReportFileError();
    Failed(file.ErrorText());
  } else if (file.Close() != 0) {
    ReportFileError();
    Failed(file.ErrorText());
  }
  // A failure from before this close counts too, even if the last block was written well. The
  // partial file is removed only in error mode 2.
  if (failed) {
    if (settings.errorMode == 2) DeleteFileIfPresent(path);
    return 1;
  }
  // Inverting the raw register gives the usual file checksum; with no bytes written, 0xFFFFFFFF
  // becomes 0.
  if (onFileClosed) onFileClosed(path, written, ~crc);
  return 0;
}

int DecodeOutput::OpenSavedText(const std::string& textPath) {
  CloseSavedText();
  savedText = std::make_unique<CFileIO>();
  if (savedText->Open(textPath, CreateWrite) != 0) {
    // A null savedText means no text is open, so later lines are dropped without an error.
    savedText.reset();
    return 1;
  }
  return 0;
}

void DecodeOutput::SavedTextLine(std::string_view line) {
  if (savedText) savedText->WriteLine(std::string(line));
}

void DecodeOutput::CloseSavedText() {
  if (!savedText) return;
  savedText->Close();
  savedText.reset();
}
