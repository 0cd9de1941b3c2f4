/*
 * Finds work-file numbers that are free to use, from a sorted snapshot of one directory. FirstFree
 * decides whether the snapshot still serves, has Read rebuild it if not, then walks past the taken
 * numbers. If the directory cannot be listed, it uses Taken instead, which probes the disk for
 * each number.
 */
#include "foundation/FileNumbersInUse.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/FileIO.h"
#include "platform/Clock.h"

namespace {

constexpr const char* kExtensions[] = {"TXT", "TMP", "PST", "OUT", "LOG", "DRF"};

// F<at least 7 digits>.<one of the work-file extensions>, in any case; the
// number, or -1.
long WorkFileNumber(const char* name) {
  if (name[0] != 'F' && name[0] != 'f') return -1;
  const char* p = name + 1;
  long number = 0;
  int digits = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
    // Tested before multiplying, so the number stays at or below 999999999 and fits a 32-bit long.
    if (number > 99999999L) return -1;
    number = number * 10 + (*p - '0');
  }
  if (digits < 7 || *p != '.' || std::strlen(p + 1) != 3) return -1;
  char extension[4] = {};
  for (int i = 0; i < 3; ++i) extension[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(p[1 + i])));
  for (const char* known : kExtensions)
    if (std::memcmp(extension, known, 3) == 0) return number;
  return -1;
}

}  // namespace

long FileNumbersInUse::FirstFree(const std::string& dir, long from) {
  // A clock that has gone back also forces a read, since the age would otherwise turn negative and
  // hide a stale list.
  if (!read || dir != directory || from < floor || handedOut >= kHandOuts ||
      platform::Now() - readAt >= kAgeSeconds || platform::Now() < readAt)
    Read(dir, from);
  ++handedOut;
  long number = from;
  if (!listed) {
    while (Taken(dir, number)) ++number;
    return number;
  }
  // With 5, 6 and 8 taken and a start of 5, the walk stops at the gap and gives 7.
  for (auto it = std::lower_bound(numbers.begin(), numbers.end(), number); it != numbers.end() && *it == number; ++it)
    ++number;
  return number;
}

bool FileNumbersInUse::Taken(const std::string& dir, long number) {
  for (const char* extension : kExtensions)
    if (FileExists(MakeNumberedFileName(dir, number, extension, 'F'))) return true;
  return false;
}

void FileNumbersInUse::Read(const std::string& dir, long from) {
  read = true;
  directory = dir;
  floor = from;
  handedOut = 0;
  readAt = platform::Now();
  numbers.clear();
  listed = false;
  const std::string local = LocalPath(dir);
  DIR* listing = ::opendir(local.empty() ? "." : local.c_str());
  // listed stays false while read is true, so FirstFree probes by name until the next refresh.
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing)) {
    const long number = WorkFileNumber(entry->d_name);
    if (number >= from) numbers.push_back(number);
  }
  ::closedir(listing);
  listed = true;
  std::sort(numbers.begin(), numbers.end());
  // A number can occur under several extensions; a repeat such as 5, 5, 6 would end FirstFree's
  // walk at 6, which is taken.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
}
