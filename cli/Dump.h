#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// `dump FILE` reads the file's first 32-bit word (its signature) and hands the
// file to the dumper registered for that signature. Several kinds share one
// signature (the group table and the article files): a registration may name
// a file-name pattern ('*' and '?', compared without regard to case, on the
// base name); a registration with a matching pattern wins over one without.
struct DumpInput {
  std::string path;
  std::vector<unsigned char> bytes;  // the whole file
};

// Prints the header and every record as field=value lines (records introduced
// by a "[record N]" line) and returns the exit status.
using DumpFn = int (*)(const DumpInput& input, std::FILE* out);

struct DumperRegistration {
  // pattern may be null: any file with this signature.
  DumperRegistration(std::uint32_t signature, const char* pattern, DumpFn fn);
};

// Little-endian reads from the dumped bytes; 0 beyond the end.
std::uint32_t DumpU32(const DumpInput& in, std::size_t offset);
std::uint16_t DumpU16(const DumpInput& in, std::size_t offset);
std::uint8_t DumpU8(const DumpInput& in, std::size_t offset);
std::int32_t DumpI32(const DumpInput& in, std::size_t offset);

// A NUL-terminated text field of `width` bytes, with every byte outside
// printable ASCII written as \xNN (and a backslash as two) so a line stays
// one line.
std::string DumpText(const DumpInput& in, std::size_t offset, std::size_t width);

// "name=value\n".
void DumpField(std::FILE* out, const char* name, const std::string& value);
void DumpNumber(std::FILE* out, const char* name, long long value);
void DumpHex(std::FILE* out, const char* name, std::uint32_t value);  // 0x%08x

}  // namespace cli
