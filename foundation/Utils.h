#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Times are seconds since 1 January 1970 (UTC). In stored dates 0 means
// "never" and 1 means "bad date".
constexpr std::int64_t kTimeNever = 0;
constexpr std::int64_t kTimeBadDate = 1;

// The current time (the platform clock, which tests may fix).
std::int64_t Now();

// A local broken-down time.
struct LocalTime {
  int second;
  int minute;
  int hour;
  int day;      // 1..31
  int month;    // 0..11
  int year;     // full year
  int weekday;  // 0 = Sunday
  int yearDay;  // 0..365
  int daylight; // >0 daylight saving in force, 0 not, <0 unknown
};

// The local time of `time`, copied into `copyTo` when given; otherwise into
// a static buffer the next call overwrites. Null when it cannot be converted
// (negative or out of range).
const LocalTime* LocalParts(std::int64_t time, LocalTime* copyTo = nullptr);

// The formatters write into `out` (at least kDateTextSize bytes) or, when it
// is null, into a static buffer of each function's own that its next call
// overwrites. Time 0 gives "never", 1 "bad date", and a time that cannot be
// converted "*** bad ***" (FormatClock: an empty text).
constexpr std::size_t kDateTextSize = 64;
const char* FormatDateTime(std::int64_t time, char* out = nullptr);       // "3/16/2 10:20:30"
const char* FormatDate(std::int64_t time, char* out = nullptr);           // "3/16/2"
const char* FormatClock(std::int64_t time, char* out = nullptr);          // "10:20:30", " 9:05:00"
const char* FormatShortDateTime(std::int64_t time, char* out = nullptr);  // "3/16 10:20"
// "16 Mar 2002 10:20:30 " + zone (the zone is cut to 15 characters).
const char* FormatHeaderDate(std::int64_t time, const char* zoneText, char* out = nullptr);

// The text of a Date: header, or a date typed in a list, as a time: 1 for
// anything that is not a date (and for dates outside the 32-bit range).
// Never allocates; any text is safe.
std::int64_t ParseArticleDate(std::string_view text);
// A server's DATE answer "111 YYYYMMDDhhmmss", read as local time; 0 when
// the digits are not all there.
std::int64_t ParseServerDate(std::string_view text);

// "%08lX" of a server key.
std::string FormatKey(std::uint32_t key);
// "%d.%d.%d.%d" with the lowest byte first.
std::string FormatAddress(std::uint32_t address);
// The four numbers of "%d.%d.%d.%d", the first in the lowest byte (each
// number taken modulo 256); 0xFFFFFFFF (-1) when fewer than four are found.
std::uint32_t ParseAddress(std::string_view text);

// A mailbox from an address and a display name. Form 1: name <address>;
// form 2: "name" <address> (quotes and backslashes in the name escaped);
// form 3: address (name); an empty name or any other form: the address.
// Line breaks are dropped from both, so the result is always one line.
std::string& BuildMailbox(std::string& out, std::string_view address, std::string_view name, int form);

// Skips the current word (up to a blank or tab) and the blanks and tabs
// after it: the start of the next word, or the end of the text.
const char* NextWord(const char* text);
inline char* NextWord(char* text) { return const_cast<char*>(NextWord(static_cast<const char*>(text))); }

// This system's own short name ("Linux"), determined once; "unknown" when
// it cannot be read (after a Warning panic 250001).
const char* HostSystemName();
// Whether this platform allows long file names by default (it does).
bool HostAllowsLongFileNames();

// Free bytes on a "drive" as the disk watch numbers them (1 = A, 3 = C),
// mapped onto file systems:
//   3 (C:) the data directory (the working directory)
//   4 (D:) the files directory (CONFIG.FilesDir)
//   5 (E:) the binary decode directory (CONFIG.BinaryDecodeDir)
//   6 (F:) the saved files directory (CONFIG.SavedFilesDir)
//   7 (G:) the panics directory (CONFIG.PanicsDir)
// A directory that does not exist yet is measured at its nearest existing
// parent. 1 when the space cannot be told (every other number included).
std::int64_t FreeDiskSpace(int drive);
