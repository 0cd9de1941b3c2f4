// The date parsers under several time zones: a Date header reads as 1 (a
// bad date) or a time that fits a stored 32-bit date, and the remembered
// last result never differs from a fresh parse.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "foundation/Utils.h"
#include "fuzz/FatalPanicAborts.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kZones[] = {nullptr, "UTC", "Europe/Berlin", "America/St_Johns", "Asia/Kolkata"};
  FuzzInput in(data, size);
  const char* zone = kZones[in.Byte() % std::size(kZones)];
  if (zone) setenv("TZ", zone, 1);
  else unsetenv("TZ");
  tzset();
  std::string text(in.Rest());

  std::int64_t t = ParseArticleDate(text);
  FUZZ_CHECK(t == 1 || (t >= 2 && t <= 0xFFFFFFFFll));
  // Another text in between, then the same one again (from a copy, so the
  // remembered text is compared, not the pointer).
  ParseArticleDate("Mon, 1 Jan 2001 00:00:00 GMT");
  std::string copy = text;
  FUZZ_CHECK(ParseArticleDate(copy) == t);

  std::int64_t server = ParseServerDate(text);
  FUZZ_CHECK(server >= 0);
  return 0;
}
