#include "foundation/Utils.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/Panic.h"
#include "platform/Clock.h"
#include "platform/SystemInfo.h"

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The latest time a 32-bit stored date can hold.
constexpr std::int64_t kLastTime = 0xFFFFFFFFLL;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// A bounded cursor over the text; reads past the end see NUL.
struct Cursor {
  const char* p;
  const char* end;
  char Peek() const { return p < end ? *p : '\0'; }
  std::size_t Left() const { return static_cast<std::size_t>(end - p); }
  void SkipBlanks() {
    while (p < end && IsBlank(*p)) ++p;
  }
  void SkipDigitsThenBlanks() {
    while (p < end && IsDigit(*p)) ++p;
    SkipBlanks();
  }
  void SkipWord() {
    while (p < end && *p != '\0' && !IsBlank(*p)) ++p;
    SkipBlanks();
  }
  // Reads a decimal number as the C library's %d would: leading white space,
  // an optional sign, at least one digit. Values are clamped to the int
  // range. Moves past the number only when one was read.
  bool ReadInt(int& value) {
    const char* q = p;
    while (q < end && IsSpace(*q)) ++q;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
    if (q >= end || !IsDigit(*q)) return false;
    long long v = 0;
    while (q < end && IsDigit(*q)) {
      if (v <= INT_MAX) v = v * 10 + (*q - '0');
      ++q;
    }
    if (v > INT_MAX) v = INT_MAX;
    value = static_cast<int>(negative ? -v : v);
    p = q;
    return true;
  }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++p;
    return true;
  }
};

constexpr std::int64_t kNoTime = INT64_MIN;
constexpr std::int64_t kDay = 86400;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1 January 1970 of a proleptic Gregorian date (month 1..12).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The platform's conversion of a wall-clock time (seconds counted as if the
// wall clock were UTC) into a time; kNoTime when it cannot convert.
std::int64_t PlatformLocalToTime(std::int64_t wall) {
  std::time_t w = static_cast<std::time_t>(wall);
  std::tm tm{};
  if (!gmtime_r(&w, &tm)) return kNoTime;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  // -1 is also one second before 1970; either way it is no stored date.
  return t == static_cast<std::time_t>(-1) ? kNoTime : static_cast<std::int64_t>(t);
}

// The platform re-reads its zone rules on every conversion, which costs more
// than parsing the whole date; so the offset of each wall-clock day without
// a daylight-saving change is kept, per zone setting.
struct ZoneCache {
  static constexpr int kEntries = 4096;  // consecutive days: eleven years
  struct Entry {
    std::int64_t day = kNoTime;
    std::int64_t offset = 0;
  };
  Entry entries[kEntries];
  char zone[256] = {};
  bool zoneSet = false;

  void Validate() {
    const char* tz = std::getenv("TZ");
    bool same = tz ? (zoneSet && std::strncmp(zone, tz, sizeof zone - 1) == 0) : !zoneSet;
    if (same) return;
    for (Entry& e : entries) e.day = kNoTime;
    zoneSet = tz != nullptr;
    if (tz) std::snprintf(zone, sizeof zone, "%s", tz);
    else zone[0] = '\0';
  }
};

// Wall-clock parts as local time, the platform deciding daylight saving;
// out-of-range parts carry over (hour 24 is the next day). kNoTime when the
// result lies far outside what a stored date can hold.
std::int64_t LocalToTime(int year, int month1, int day, int hour, int minute, int second) {
  std::int64_t months = static_cast<std::int64_t>(month1) - 1;
  std::int64_t y = year + FloorDiv(months, 12);
  int m = static_cast<int>(months - FloorDiv(months, 12) * 12) + 1;
  if (y < 1900 || y > 2200) return kNoTime;
  std::int64_t days = DaysFromCivil(y, m, 1) + (static_cast<std::int64_t>(day) - 1);
  std::int64_t wall = days * kDay + static_cast<std::int64_t>(hour) * 3600 +
                      static_cast<std::int64_t>(minute) * 60 + second;
  if (wall < -3 * kDay || wall > 0xFFFFFFFFLL + 3 * kDay) return kNoTime;

  thread_local ZoneCache cache;
  cache.Validate();
  std::int64_t d = FloorDiv(wall, kDay);
  ZoneCache::Entry& e = cache.entries[static_cast<std::size_t>(d & (ZoneCache::kEntries - 1))];
  if (e.day == d) return wall - e.offset;
  std::int64_t start = PlatformLocalToTime(d * kDay);
  std::int64_t next = PlatformLocalToTime((d + 1) * kDay);
  if (start != kNoTime && next != kNoTime && next - start == kDay) {
    e.day = d;
    e.offset = d * kDay - start;
    return wall - e.offset;
  }
  if (start == kNoTime || next == kNoTime) return PlatformLocalToTime(wall);
  // A day with a daylight-saving change: a wall time read with the offset of
  // either side. Of two readings that both show this wall time (the hour the
  // clocks go back) the earlier counts; in the hour skipped forward the
  // offset before the change does.
  std::int64_t before = wall - (d * kDay - start);
  std::int64_t after = wall - ((d + 1) * kDay - next);
  auto shows = [wall](std::int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    return localtime_r(&tt, &tm) && t + tm.tm_gmtoff == wall;
  };
  bool b = shows(before), a = shows(after);
  if (b && a) return std::min(before, after);
  if (a) return after;
  return before;
}

int TwoDigitYear(int year) {  // the numeric form's rule
  if (year >= 1900) return year;
  return year < 60 ? year + 2000 : (year % 100) + 1900;
}

int WordYear(int year) {  // the text form's rule
  if (year >= 1900) return year;
  if (year < 60) return year + 2000;
  if (year >= 100 && year <= 138) return year + 1900;
  return (year % 100) + 1900;
}

struct Zone {
  const char* name;
  int zone;
};
const Zone kZones[] = {{"UT ", 0},    {"GMT", 0},    {"EST", -500}, {"EDT", -400},
                       {"CST", -600}, {"CDT", -500}, {"MST", -700}, {"MDT", -600},
                       {"PST", -800}, {"PDT", -700}};

// The fixed answers every formatter shares; null when the time is a date.
const char* SpecialText(std::int64_t time) {
  if (time == kTimeNever) return "never";
  if (time == kTimeBadDate) return "bad date";
  return nullptr;
}

// The frame of every formatter: the caller's buffer or the formatter's own,
// the fixed answers, the text for a time that has no local form, and
// otherwise the formatter's own layout of the local parts.
template <typename Layout>
const char* FormatLocal(std::int64_t time, char* out, char* own, const char* unconvertible, Layout layout) {
  char* b = out ? out : own;
  LocalTime lt;
  if (const char* s = SpecialText(time)) {
    std::snprintf(b, kDateTextSize, "%s", s);
  } else if (!LocalParts(time, &lt)) {
    std::snprintf(b, kDateTextSize, "%s", unconvertible);
  } else {
    layout(b, lt);
  }
  return b;
}

}  // namespace

std::int64_t Now() { return platform::Now(); }

const LocalTime* LocalParts(std::int64_t time, LocalTime* copyTo) {
  static LocalTime own;
  if (time < 0 || time > static_cast<std::int64_t>(INT32_MAX) * 64) return nullptr;
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return nullptr;
  LocalTime* to = copyTo ? copyTo : &own;
  *to = {tm.tm_sec,         tm.tm_min,  tm.tm_hour,  tm.tm_mday, tm.tm_mon,
         tm.tm_year + 1900, tm.tm_wday, tm.tm_yday, tm.tm_isdst};
  return to;
}

const char* FormatDateTime(std::int64_t time, char* out) {
  static char own[kDateTextSize];
  return FormatLocal(time, out, own, "*** bad ***", [](char* b, const LocalTime& lt) {
    std::snprintf(b, kDateTextSize, "%d/%d/%d %d:%02d:%02d", lt.month + 1, lt.day, lt.year % 100,
                   lt.hour, lt.minute, lt.second);
  });
}

const char* FormatDate(std::int64_t time, char* out) {
  static char own[kDateTextSize];
  return FormatLocal(time, out, own, "*** bad ***", [](char* b, const LocalTime& lt) {
    std::snprintf(b, kDateTextSize, "%d/%d/%d", lt.month + 1, lt.day, lt.year % 100);
  });
}

const char* FormatClock(std::int64_t time, char* out) {
  static char own[kDateTextSize];
  return FormatLocal(time, out, own, "", [](char* b, const LocalTime& lt) {
    std::snprintf(b, kDateTextSize, "%2d:%02d:%02d", lt.hour, lt.minute, lt.second);
  });
}

const char* FormatShortDateTime(std::int64_t time, char* out) {
  static char own[kDateTextSize];
  return FormatLocal(time, out, own, "*** bad ***", [](char* b, const LocalTime& lt) {
    std::snprintf(b, kDateTextSize, "%d/%d %d:%02d", lt.month + 1, lt.day, lt.hour, lt.minute);
  });
}

const char* FormatHeaderDate(std::int64_t time, const char* zoneText, char* out) {
  static char own[kDateTextSize];
  return FormatLocal(time, out, own, "*** bad ***", [zoneText](char* b, const LocalTime& lt) {
    std::snprintf(b, kDateTextSize, "%d %s %d %02d:%02d:%02d %.15s", lt.day, kMonths[lt.month],
                   lt.year, lt.hour, lt.minute, lt.second, zoneText ? zoneText : "");
  });
}

namespace {

std::int64_t ParseDateText(std::string_view text) {
  Cursor c{text.data(), text.data() + text.size()};
  // The text ends at a NUL as well as at its length.
  if (const void* nul = std::memchr(c.p, '\0', c.Left())) c.end = static_cast<const char*>(nul);
  // A date typed into a list as the list shows a bad one.
  if (std::string_view(c.p, c.Left()).find("bad date") != std::string_view::npos) return kTimeBadDate;
  int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;

  bool numeric = false;
  if (IsDigit(c.Peek())) {
    Cursor n = c;
    int first, secondNumber, y;
    if (n.ReadInt(first) && n.Take('/') && n.ReadInt(secondNumber) && n.Take('/') && n.ReadInt(y)) {
      numeric = true;
      c.SkipWord();
      year = TwoDigitYear(y);
      month = first;
      day = secondNumber;
      if (first > 12) {
        month = secondNumber;
        day = first;
      } else if (secondNumber <= 12) {
        // Both could be the month: take the reading that lies near today.
        std::int64_t t = LocalToTime(year, month, day, 0, 0, 0);
        std::int64_t now = platform::Now();
        if (t < now - 864000 || t > now + 864000) {
          month = secondNumber;
          day = first;
        }
      }
    }
  }

  if (!numeric) {
    if (!IsDigit(c.Peek())) {
      // A leading weekday ends at the first comma.
      if (const void* comma = std::memchr(c.p, ',', c.Left())) {
        c.p = static_cast<const char*>(comma) + 1;
        c.SkipBlanks();
      }
    }
    c.ReadInt(day);
    c.SkipDigitsThenBlanks();
    if (c.Left() >= 3) {
      for (int m = 0; m < 12; ++m) {
        if (SameIgnoringCase(c.p, kMonths[m], 3)) {
          month = m + 1;
          while (c.p < c.end && !IsDigit(*c.p) && !IsBlank(*c.p)) ++c.p;
          c.SkipBlanks();
          break;
        }
      }
    }
    int y;
    if (c.ReadInt(y)) year = WordYear(y);
    c.SkipDigitsThenBlanks();
  }

  // Time of day; a missing second is 0.
  {
    Cursor t = c;
    if (t.ReadInt(hour) && t.Take(':') && t.ReadInt(minute)) {
      if (!(t.Take(':') && t.ReadInt(second))) second = 0;
    }
    c.SkipWord();
  }

  // Meridian: as much of "AM " or "PM " as the text has left.
  {
    std::size_t n = c.Left() < 3 ? c.Left() : 3;
    if (SameIgnoringCase(c.p, "AM ", n)) {
      c.p += n;
      c.SkipBlanks();
    } else if (SameIgnoringCase(c.p, "PM ", n)) {
      if (hour >= 0 && hour <= INT_MAX - 12) hour += 12;  // a huge hour stays bad, without overflow
      c.p += n;
      c.SkipBlanks();
    }
  }

  int zone = 0;
  char z = c.Peek();
  if (z == '+' || z == '-' || IsDigit(z)) {
    if (!c.ReadInt(zone)) zone = 0;
  } else if (c.Left() >= 3) {
    for (const Zone& entry : kZones) {
      if (SameIgnoringCase(c.p, entry.name, 3)) {
        zone = entry.zone;
        break;
      }
    }
  }

  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return kTimeBadDate;
  std::int64_t t = LocalToTime(year, month, day, hour, minute, second);
  if (t == kNoTime) return kTimeBadDate;
  if (zone != 0) {
    std::int64_t a = zone < 0 ? -static_cast<std::int64_t>(zone) : zone;
    std::int64_t shift = ((a / 100) * 60 + a % 100) * 60;
    t += zone < 0 ? shift : -shift;
  }
  // 0 would read as "never", and a stored date has 32 bits.
  if (t < 2 || t > kLastTime) return kTimeBadDate;
  return t;
}

// The parts of one post carry the same Date header, line after line: the
// last text and its result are kept, for as long as the zone setting holds.
// A text that starts with a digit is not kept, as the numeric form's
// reading depends on today.
struct LastDate {
  static constexpr std::size_t kMaxText = 64;
  char text[kMaxText];
  std::size_t length = 0;
  std::int64_t result = 0;
  bool valid = false;
  char zone[256] = {};
  bool zoneSet = false;

  bool SameZone(const char* tz) const {
    return tz ? zoneSet && std::strncmp(zone, tz, sizeof zone - 1) == 0 : !zoneSet;
  }
};

// getenv("TZ") walks the whole environment on every date; the slot where the
// variable was found is looked at first. The block, the slot's string and,
// when there was none, the last entry tell that the environment still has
// the same shape; the value itself is compared by the caller every time.
struct ZoneLookup {
  char** block = nullptr;
  std::size_t slot = 0;       // of "TZ=", or the entry count when there is none
  const char* entry = nullptr;  // that slot's string, or the last entry
  bool found = false;

  const char* Zone() {
    char** env = environ;
    if (env && env == block) {
      if (found) {
        const char* e = env[slot];
        if (e == entry && e[0] == 'T' && e[1] == 'Z' && e[2] == '=') return e + 3;
      } else if (!env[slot] && (slot ? env[slot - 1] == entry : true)) {
        return nullptr;
      }
    }
    block = env;
    found = false;
    slot = 0;
    entry = nullptr;
    if (!env) return nullptr;
    for (; env[slot]; ++slot) {
      const char* e = env[slot];
      if (e[0] == 'T' && e[1] == 'Z' && e[2] == '=') {
        found = true;
        entry = e;
        return e + 3;
      }
    }
    if (slot) entry = env[slot - 1];
    return nullptr;
  }
};

}  // namespace

std::int64_t ParseArticleDate(std::string_view text) {
  thread_local LastDate last;
  thread_local ZoneLookup zoneLookup;
  const bool keep = !text.empty() && !IsDigit(text[0]) && text.size() <= LastDate::kMaxText;
  const char* tz = keep ? zoneLookup.Zone() : nullptr;
  if (keep && last.valid && last.length == text.size() && std::memcmp(last.text, text.data(), text.size()) == 0 &&
      last.SameZone(tz))
    return last.result;
  const std::int64_t t = ParseDateText(text);
  if (keep) {
    std::memcpy(last.text, text.data(), text.size());
    last.length = text.size();
    last.result = t;
    if (!last.SameZone(tz)) {
      last.zoneSet = tz != nullptr;
      std::snprintf(last.zone, sizeof last.zone, "%s", tz ? tz : "");
    }
    last.valid = true;
  }
  return t;
}

std::int64_t ParseServerDate(std::string_view text) {
  if (text.size() < 4 + 14) return 0;
  int v[6];
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  std::size_t at = 4;
  for (int i = 0; i < 6; ++i) {
    v[i] = 0;
    for (int k = 0; k < widths[i]; ++k, ++at) {
      if (!IsDigit(text[at])) return 0;
      v[i] = v[i] * 10 + (text[at] - '0');
    }
  }
  int year = v[0];
  if (year >= 70 && year <= 138) year += 1900;
  std::int64_t t = LocalToTime(year, v[1], v[2], v[3], v[4], v[5]);
  return t == kNoTime || t < 2 ? 0 : t;
}

std::string FormatKey(std::uint32_t key) {
  char b[16];
  std::snprintf(b, sizeof b, "%08lX", static_cast<unsigned long>(key));
  return b;
}

std::string FormatAddress(std::uint32_t address) {
  char b[24];
  std::snprintf(b, sizeof b, "%d.%d.%d.%d", static_cast<int>(address & 0xFF),
                static_cast<int>((address >> 8) & 0xFF), static_cast<int>((address >> 16) & 0xFF),
                static_cast<int>((address >> 24) & 0xFF));
  return b;
}

std::uint32_t ParseAddress(std::string_view text) {
  Cursor c{text.data(), text.data() + text.size()};
  std::uint32_t packed = 0;
  for (int i = 0; i < 4; ++i) {
    int v;
    if ((i > 0 && !c.Take('.')) || !c.ReadInt(v)) return 0xFFFFFFFFu;
    packed |= (static_cast<std::uint32_t>(v) & 0xFFu) << (8 * i);
  }
  return packed;
}

std::string& BuildMailbox(std::string& out, std::string_view address, std::string_view name, int form) {
  auto append = [&out](std::string_view s, bool escapeQuotes) {
    for (char ch : s) {
      if (ch == '\r' || ch == '\n') continue;
      if (escapeQuotes && (ch == '"' || ch == '\\')) out += '\\';
      out += ch;
    }
  };
  out.clear();
  if (name.empty() || form < 1 || form > 3) {
    append(address, false);
    return out;
  }
  switch (form) {
    case 1:
      append(name, false);
      out += " <";
      append(address, false);
      out += '>';
      break;
    case 2:
      out += '"';
      append(name, true);
      out += "\" <";
      append(address, false);
      out += '>';
      break;
    default:
      append(address, false);
      out += " (";
      append(name, false);
      out += ')';
      break;
  }
  return out;
}

const char* NextWord(const char* text) {
  if (!text) return text;
  while (*text && !IsBlank(*text)) ++text;
  while (IsBlank(*text)) ++text;
  return text;
}

const char* HostSystemName() {
  static const std::string name = [] {
    std::string os = platform::OsName();
    if (os.empty()) {
      Panic("Utils", __LINE__, PanicWarning, 250001, 0);
      return std::string("unknown");
    }
    return os.substr(0, os.find(' '));
  }();
  return name.c_str();
}

bool HostAllowsLongFileNames() { return true; }

namespace {

std::string DriveDirectory(int drive) {
  if (drive == 3) return ".";
  const CConfig* config = TheConfig();
  if (!config) return std::string();
  if (drive == 4) return LocalPath(config->FilesDirectory());
  const CONFIG& cfg = config->Record();
  const char* dir = nullptr;
  std::size_t width = 0;
  switch (drive) {
    case 5: dir = cfg.BinaryDecodeDir, width = sizeof cfg.BinaryDecodeDir; break;
    case 6: dir = cfg.SavedFilesDir, width = sizeof cfg.SavedFilesDir; break;
    case 7: dir = cfg.PanicsDir, width = sizeof cfg.PanicsDir; break;
    default: return std::string();
  }
  return LocalPath(std::string(dir, strnlen(dir, width)));
}

}  // namespace

std::int64_t FreeDiskSpace(int drive) {
  std::string dir = DriveDirectory(drive);
  if (dir.empty()) return 1;
  // A directory not made yet lives on the file system of its parent.
  for (;;) {
    std::int64_t free = platform::FreeSpaceAt(dir);
    if (free >= 0) return free;
    std::size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) dir = ".";
    else if (slash == 0) dir = "/";
    else dir.erase(slash);
    if (dir == "." || dir == "/") {
      free = platform::FreeSpaceAt(dir);
      return free >= 0 ? free : 1;
    }
  }
}
