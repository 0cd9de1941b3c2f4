#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The files of one directory that match a wildcard pattern ('*' and '?',
// case-insensitive; "*.*" matches every name), in name order. "." and ".."
// are never returned.
class CFindFile {
public:
  static constexpr std::size_t kMaxPattern = 16;    // patterns this long or longer are refused
  static constexpr std::size_t kMaxDirectory = 64;  // directories this long or longer are refused

  CFindFile(const std::string& directory, const std::string& pattern);

  // -1 when unusable; 0 with directory + name of the next entry; non-zero
  // with an empty `out` when no entry is left.
  int Next(std::string& out);

  bool IsUsable() const { return usable != 0; }
  const std::string& Directory() const { return directory; }  // always ends in '/'

private:
  int usable = 0;
  int first = 1;
  std::string directory;
  std::string pattern;
  std::vector<std::string> entries;  // the search's result, taken at creation
  std::size_t next = 0;
};

// Windows-style wildcard match, case-insensitive.
bool WildcardMatch(const std::string& pattern, const std::string& name);
