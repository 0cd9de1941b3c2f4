// Response lines as the sessions assemble them from received buffers, and
// the GROUP answer read from a status line. However the bytes are cut into
// buffers, the same lines come out, each within its line area; an accepted
// GROUP answer describes a range whose XOVER stays inside it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/LineAssembler.h"
#include "comm/NntpTasks.h"
#include "fuzz/FatalPanicAborts.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"

namespace {

// The lines of `bytes` fed in pieces of `piece` bytes (0: all at once),
// with what was left unfinished at the end.
std::vector<std::string> Assemble(std::string_view bytes, int keep, std::size_t piece) {
  // Exactly the area the assembler may use, so ASan sees any byte beyond it.
  auto area = std::make_unique<char[]>(static_cast<std::size_t>(keep) + 1);
  LineAssembler assembler(area.get(), keep);
  std::vector<std::string> lines;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const char* stop = piece && static_cast<std::size_t>(end - p) > piece ? p + piece : end;
    while (p < stop) {
      if (!assembler.Feed(p, stop)) break;
      FUZZ_CHECK(assembler.Length() >= 0 && assembler.Length() <= keep - 2);
      FUZZ_CHECK(area[static_cast<std::size_t>(assembler.Length())] == '\0');
      lines.emplace_back(area.get(), static_cast<std::size_t>(assembler.Length()));
      assembler.Restart();
    }
  }
  lines.emplace_back(area.get(), static_cast<std::size_t>(assembler.Length()));
  return lines;
}

void CheckGroupAnswer(const std::string& line, std::uint32_t start) {
  GroupNumbers numbers;
  std::string reason;
  if (!ParseGroupAnswer(line.c_str(), numbers, reason)) {
    FUZZ_CHECK(!reason.empty());
    return;
  }
  FUZZ_CHECK(numbers.count >= 0 && numbers.first >= 0 && numbers.last >= 0);
  if (numbers.count > 0) {
    FUZZ_CHECK(numbers.first >= 1 && numbers.first <= numbers.last);
    FUZZ_CHECK(numbers.count <= std::int64_t{numbers.last} - numbers.first + 1);
  }
  std::int32_t from = -1;
  if (OverviewRange(start, numbers.first, numbers.last, from))
    FUZZ_CHECK(from >= numbers.first && from <= numbers.last);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  std::uint8_t keepByte = in.Byte(), pieceByte = in.Byte();
  std::uint32_t start = std::uint32_t{in.Byte()} << 24 | std::uint32_t{in.Byte()} << 16 | in.Byte() << 8 | in.Byte();
  // The sessions' own size, or a small one that long lines overrun often.
  const int keep = keepByte & 0x80 ? 1022 : 2 + keepByte % 40;
  std::string_view bytes = in.Rest();

  std::vector<std::string> whole = Assemble(bytes, keep, 0);
  std::vector<std::string> pieces = Assemble(bytes, keep, 1 + pieceByte % 17);
  FUZZ_CHECK(whole == pieces);
  for (const std::string& line : whole) CheckGroupAnswer(line, start);
  return 0;
}
