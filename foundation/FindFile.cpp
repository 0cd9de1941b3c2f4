/*
 * Lists the entries of a directory that match a pattern and hands them out one at a time. The
 * constructor does all the reading, matching and sorting, so Next only steps through a stored list
 * and does not see files created later.
 */
#include "foundation/FindFile.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>

#include "foundation/FileIO.h"

namespace {

char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  // Matched character by character, this pattern would demand a dot; the shortcut admits names
  // without one.
  if (pattern == "*.*") return true;
  std::size_t p = 0, n = 0;
  std::size_t starAt = std::string::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (starAt != std::string::npos) {
      // On a mismatch the last star takes in one more character and matching restarts after it.
      // For "*ab" and "aab", the second 'a' fails against 'b', so the retry starts at n = 1 and
      // succeeds.
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

CFindFile::CFindFile(const std::string& directoryName, const std::string& patternText) {
  if (patternText.size() >= kMaxPattern || directoryName.size() >= kMaxDirectory) return;
  pattern = patternText;
  // An empty directory is the current one; names are then returned bare.
  directory = LocalPath(directoryName);
  if (!directory.empty() && directory.back() != '/') directory += '/';
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (WildcardMatch(pattern, name)) entries.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end());
  // A search without matches counts as unusable too, so Next returns -1 for it, not 1.
  usable = entries.empty() ? 0 : 1;
}

int CFindFile::Next(std::string& out) {
  if (!usable) return -1;
  if (first) {
    first = 0;
  } else if (next < entries.size()) {
    ++next;
  }
  // next stops at the size, so further calls keep returning 1.
  if (next >= entries.size()) {
    out.clear();
    return 1;
  }
  out = directory + entries[next];
  return 0;
}
