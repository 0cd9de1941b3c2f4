// The subject parser: its texts stay inside their fields, NUL-terminated,
// and the starred subject's length is the one it reports.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "articles/Subject.h"
#include "fuzz/FatalPanicAborts.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view subject(reinterpret_cast<const char*>(data), size);
  SubjectParse parse;
  std::memset(&parse, 0x5A, sizeof parse);  // nothing may be read unset
  ParseSubject(subject, parse);
  FUZZ_CHECK(std::memchr(parse.name, 0, sizeof parse.name) != nullptr);
  FUZZ_CHECK(std::memchr(parse.extension, 0, sizeof parse.extension) != nullptr);
  FUZZ_CHECK(parse.starredLength <= static_cast<std::size_t>(kStarredMax));
  FUZZ_CHECK(parse.starred[parse.starredLength] == '\0');
  FUZZ_CHECK(std::strlen(parse.starred) <= parse.starredLength);

  // Part fields come only from a part indicator.
  PartFields overview = OverviewPartFields(parse), whole = ArticlePartFields(parse);
  if (!(parse.flags & PS_PART)) FUZZ_CHECK(overview.flags == 0 && overview.part == 0 && overview.parts == 0);
  if (!(parse.flags & (PS_PART | PS_TWO | PS_THREE))) FUZZ_CHECK(whole.flags == 0 && whole.part == 0);
  IsKnownExtension(subject);

  // The parser keeps no state: the same subject parses the same way.
  SubjectParse again;
  ParseSubject(subject, again);
  FUZZ_CHECK(again.flags == parse.flags && again.partNo == parse.partNo && again.partCount == parse.partCount);
  FUZZ_CHECK(again.starredLength == parse.starredLength &&
             std::memcmp(again.starred, parse.starred, parse.starredLength) == 0);
  return 0;
}
