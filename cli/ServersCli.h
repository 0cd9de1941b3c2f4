#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "servers/GroupTable.h"
#include "servers/ServerTable.h"

// What the server, group, all-groups and reserve commands share.
namespace cli {

// A server key as the lists print it ("%08lX").
bool ParseKey(const std::string& text, std::uint32_t& key);
bool ParseNumber(const std::string& text, long& value);
// A path as the user gave it: relative to the directory the command was
// started in, not the data directory the tool works in.
std::string UserPath(const std::string& path);
// One line of standard input (a password), without its line end.
bool ReadSecretLine(std::string& line, std::string& reason);
// Takes every "--name VALUE" out of args.
std::vector<std::string> TakeAll(std::vector<std::string>& args, const std::string& name);
// A confirmation answered for the rest of the command (the CLI host only).
void AnswerFor(int code, int result);

struct DumpInput;
// The fields of the SERVER record stored at `at` (zeros beyond the end).
void DumpServerRecord(const DumpInput& in, std::size_t at, std::FILE* out);

}  // namespace cli
