/*
 * Checks header names and the values of Newsgroups and Followup-To by scanning from left to right.
 * A result that is not one of the kCheck constants is the offset of the first error, which a
 * caller can use to place the caret. CheckFollowupTo relies on CheckNewsgroups and adds its own
 * limit of one group.
 */
#include "compose/NewsgroupScanner.h"

#include <cctype>

namespace {

// The cast matters: passing a negative char to the character functions is undefined.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// After an error `groups` is 0 and `rewritten` may hold the part scanned so far, so use them only
// with an accepted or rewritten result.
int CheckNewsgroups(std::string_view value, std::string& rewritten, int& groups) {
  groups = 0;
  rewritten.clear();
  if (value.empty()) return kCheckEmpty;
  bool blanksRemoved = false;
  bool partHasChar = false;   // the current dot-separated part is not empty
  bool nameHasLetter = false; // the current group name holds a letter
  int count = 1;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == ' ') {
      // Only directly after a comma (or after blanks that follow one).
      if (i == 0 || (value[i - 1] != ',' && !(blanksRemoved && value[i - 1] == ' '))) return static_cast<int>(i);
      blanksRemoved = true;
      continue;
    }
    if (c == '.' || c == ',') {
      // An empty part is reported at the separator that ends it: "a..b" gives 2.
      if (!partHasChar) return static_cast<int>(i);
      if (c == ',') {
        if (!nameHasLetter) return static_cast<int>(i);
        nameHasLetter = false;
        ++count;
      }
      partHasChar = false;
      rewritten += c;
      continue;
    }
    if (IsLetter(c)) nameHasLetter = true;
    else if (!IsDigit(c) && c != '+' && c != '-' && c != '_') return static_cast<int>(i);
    partHasChar = true;
    rewritten += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // The last name has no separator after it to trigger these tests, so "a," and "a,1" fail here,
  // at the end of the value.
  if (!partHasChar || !nameHasLetter) return static_cast<int>(value.size());
  groups = count;
  // Without blanks the value is handed back with its letter case untouched.
  if (!blanksRemoved) {
    rewritten.assign(value);
    return kCheckAccepted;
  }
  return kCheckRewritten;
}

int CheckFollowupTo(std::string_view value, std::string& rewritten) {
  rewritten.clear();
  if (value.empty()) return kCheckEmpty;
  if (EqualsNoCase(value, "poster")) {
    rewritten.assign(value);
    return kCheckAccepted;
  }
  int groups = 0;
  const int r = CheckNewsgroups(value, rewritten, groups);
  // The offset refers to the value as typed: "a.b, c.d" gives 3.
  if ((r == kCheckAccepted || r == kCheckRewritten) && groups > 1) return static_cast<int>(value.find(','));
  return r;
}

int CheckHeaderName(std::string_view line) {
  std::size_t i = 0;
  for (;;) {
    // Reached again after each "-", so every word must start with a letter: "X-1a:" gives 2.
    if (i >= line.size() || !IsLetter(line[i])) return static_cast<int>(i);
    ++i;
    while (i < line.size() && (IsLetter(line[i]) || IsDigit(line[i]))) ++i;
    if (i < line.size() && line[i] == '-') {
      ++i;
      continue;
    }
    if (i < line.size() && line[i] == ':') return kCheckAccepted;
    return static_cast<int>(i);
  }
}
