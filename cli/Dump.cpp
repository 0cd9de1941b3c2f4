/*
 * Reads numbers and text fields out of a file held in memory and prints name=value lines. The
 * wider reads are built from DumpU8, where the offset is checked, so a cut-off file gives zeros.
 */
#include "cli/Dump.h"

#include <cstring>

namespace cli {

std::uint8_t DumpU8(const DumpInput& in, std::size_t offset) {
  return offset < in.bytes.size() ? in.bytes[offset] : 0;
}

std::uint16_t DumpU16(const DumpInput& in, std::size_t offset) {
  // The shift binds tighter than the or: bytes 34 12 give 0x34 | 0x1200 = 0x1234.
  return static_cast<std::uint16_t>(DumpU8(in, offset) | DumpU8(in, offset + 1) << 8);
}

std::uint32_t DumpU32(const DumpInput& in, std::size_t offset) {
  // The high half is widened first; as a promoted int, 0x8000 or more would not fit after the
  // shift.
  return static_cast<std::uint32_t>(DumpU16(in, offset)) |
         static_cast<std::uint32_t>(DumpU16(in, offset + 2)) << 16;
}

std::int32_t DumpI32(const DumpInput& in, std::size_t offset) {
  return static_cast<std::int32_t>(DumpU32(in, offset));
}

std::string DumpText(const DumpInput& in, std::size_t offset, std::size_t width) {
  std::string text;
  for (std::size_t i = 0; i < width; ++i) {
    unsigned char c = DumpU8(in, offset + i);
    // A field that fills its width needs no NUL, and one running past the file's end stops here
    // too.
    if (c == 0) break;
    if (c == '\\') {
      text += "\\\\";
    } else if (c < 0x20 || c > 0x7e) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      text += esc;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

void DumpField(std::FILE* out, const char* name, const std::string& value) {
  std::fprintf(out, "%s=%s\n", name, value.c_str());
}

void DumpNumber(std::FILE* out, const char* name, long long value) {
  std::fprintf(out, "%s=%lld\n", name, value);
}

void DumpHex(std::FILE* out, const char* name, std::uint32_t value) {
  std::fprintf(out, "%s=0x%08x\n", name, value);
}

}  // namespace cli
