/*
 * Helpers for the server commands: they check keys, numbers and passwords, resolve paths, collect
 * repeated options and print a stored SERVER record field by field.
 */
#include "cli/ServersCli.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <iostream>

#include "cli/Command.h"
#include "cli/Dump.h"
#include "foundation/FileIO.h"
#include "platform/CliUiHost.h"
#include "servers/RecordFields.h"

namespace cli {

bool ParseKey(const std::string& text, std::uint32_t& key) {
  // Ten characters leave room for eight hex digits after a "0x", which strtoul accepts in base 16.
  if (text.empty() || text.size() > 10) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 16);
  // A nonzero *end means characters were left over. The range check matters where unsigned long
  // has 64 bits, since nine digits would fit there.
  if (errno || !end || *end || v > 0xFFFFFFFFul) return false;
  key = static_cast<std::uint32_t>(v);
  return true;
}

bool ParseNumber(const std::string& text, long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !errno && end && !*end;
}

std::string UserPath(const std::string& path) {
  if (path.empty() || IsAbsolutePath(path)) return path;
  const char* pwd = std::getenv("PWD");
  // main changes the working directory but not PWD, which still names the directory the shell
  // started the tool in. Without an absolute PWD the path stays as given.
  if (!pwd || pwd[0] != '/') return path;
  return std::string(pwd) + "/" + path;
}

bool ReadSecretLine(std::string& line, std::string& reason) {
  if (!std::getline(std::cin, line)) {
    reason = "no password on standard input";
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > 31) {
    reason = "a password holds at most 31 characters";
    return false;
  }
  return true;
}

std::vector<std::string> TakeAll(std::vector<std::string>& args, const std::string& name) {
  std::vector<std::string> values;
  std::string value;
  while (TakeOption(args, name, value)) values.push_back(value);
  return values;
}

void AnswerFor(int code, int result) {
  // With another kind of UI host the cast gives null and nothing is set.
  if (auto* host = dynamic_cast<platform::CliUiHost*>(&platform::Ui())) host->SetAnswerFor(code, result);
}

void DumpServerRecord(const DumpInput& in, std::size_t at, std::FILE* out) {
  SERVER record;
  std::memset(&record, 0, sizeof record);
  // The check on at keeps the subtraction from wrapping around. A record cut off by the file's end
  // keeps zeros in the rest.
  if (at < in.bytes.size()) std::memcpy(&record, in.bytes.data() + at, std::min(sizeof record, in.bytes.size() - at));
  for (const auto& f : ServerFields()) {
    std::string value =
        f.kind == FieldKind::Text ? DumpText(in, at + f.offset, f.width) : FormatRecordField(&record, f);
    DumpField(out, f.name, value);
  }
}

}  // namespace cli
