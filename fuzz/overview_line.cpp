// One overview line: a good line's text holds exactly the four fields whose
// lengths it stores, tab-separated, without a NUL.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "articles/OverviewLine.h"
#include "fuzz/FatalPanicAborts.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  // Static, so it keeps its contents between inputs; the checks read it only after a Good result.
  static OverviewHeader header;
  if (ParseOverviewLine(line, header) != OverviewLine::Good) return 0;
  const ARTICLE& a = header.fields;
  FUZZ_CHECK(header.textLength <= sizeof header.text);
  // The 3 counts the separating tabs: lengths 10, 0, 5 and 7 need a textLength of 25.
  FUZZ_CHECK(header.textLength == std::size_t{a.msgIdLen} + a.refsLen + a.subjectLen + a.fromLen + 3);
  std::string_view text = header.Text();
  FUZZ_CHECK(text.find('\0') == std::string_view::npos);
  std::size_t first = text.find('\t');
  std::size_t second = text.find('\t', first + 1);
  std::size_t third = text.find('\t', second + 1);
  FUZZ_CHECK(first == a.msgIdLen);
  // An empty field keeps its tab: with lengths 10, 0 and 5 the tabs sit at 10, 11 and 17.
  FUZZ_CHECK(second == first + 1 + a.refsLen);
  FUZZ_CHECK(third == second + 1 + a.subjectLen);
  // A fourth tab would mean that a field contains the separator itself.
  FUZZ_CHECK(text.find('\t', third + 1) == std::string_view::npos);
  FUZZ_CHECK(a.date != 0);
  FUZZ_CHECK(header.crossposts >= 0);
  return 0;
}
