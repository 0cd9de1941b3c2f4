/*
 * Finds host names and dotted addresses in a line of free text. NextServerCandidate steps to the
 * next token and feeds it character by character to a Token, which keeps track of its labels, and
 * Judge then rejects it or fills in the candidate, perhaps marked doubtful. The caller keeps pos
 * between calls, starting within the line; it is left behind the token just read, so repeated
 * calls walk the line until false is returned.
 */
#include "servers/ServerScan.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Letters and the three marks that may stand in a host name like letters.
bool IsNameLetter(unsigned char c) { return IsLetter(c) || c == '$' || c == '-' || c == '_'; }
bool IsTokenChar(unsigned char c) { return IsDigit(c) || IsNameLetter(c) || c == '.'; }
bool IsTagChar(unsigned char c) { return IsTokenChar(c) || c == '%'; }

bool StartsNoCase(const std::string& text, std::size_t at, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  return text.size() >= at + n && strncasecmp(text.c_str() + at, prefix, n) == 0;
}

// A host name must fit the 63 characters of a server record's name.
constexpr std::size_t kLongestName = 63;

// Facts about a token, gathered as it is read. In "4news.example.org" the letter after the leading
// digit sets doubtful; in "news2.example.org" the first dot sets firstLabelEndedDigit.
struct Token {
  std::string text;
  int dots = 0;
  bool hasLetter = false;
  bool doubtful = false;
  bool firstLabelEndedDigit = false;
  int numericLabels = 0;
  // the label being read
  std::size_t labelLength = 0;
  bool labelStartedDigit = false;
  bool labelNumeric = false;

  void Add(unsigned char c) {
    if (c == '.') {
      if (dots == 0 && !text.empty() && IsDigit(static_cast<unsigned char>(text.back())))
        firstLabelEndedDigit = true;
      if (labelStartedDigit && labelNumeric) ++numericLabels;
      ++dots;
      labelLength = 0;
      labelStartedDigit = labelNumeric = false;
    } else if (IsDigit(c)) {
      if (labelLength == 0) labelStartedDigit = labelNumeric = true;
      ++labelLength;
    } else {
      hasLetter = true;
      if (labelStartedDigit && labelNumeric) doubtful = true;
      labelNumeric = false;
      ++labelLength;
    }
    text += static_cast<char>(c);
  }
};

// Judges a finished token; false when it is rejected.
bool Judge(Token& t, ServerCandidate& out) {
  bool endsInDigitLabel = t.labelLength > 0 && t.labelStartedDigit;
  if (endsInDigitLabel && t.labelNumeric) ++t.numericLabels;
  if (t.text.size() > kLongestName) return false;
  if (endsInDigitLabel && t.dots != 3) return false;
  if (t.dots == 0) return false;
  std::size_t last = t.text.rfind('.') + 1;
  if (last == t.text.size()) return false;
  // These are compared as prefixes, so "htm" also rejects "index.html".
  for (const char* bad : {"htm", "gif", "jpg", "jpe", "misc", "jobs"})
    if (StartsNoCase(t.text, last, bad)) return false;
  // A purely numeric label can't stand beside letters, which rejects "10.example.com".
  if (t.hasLetter && t.numericLabels > 0) return false;
  if (t.text.front() == '.' || t.text.find("..") != std::string::npos) return false;
  if (t.numericLabels > 0 && t.dots != 3) return false;

  if (t.numericLabels > 0) {
    int a = 0, b = 0, c = 0, d = 0;
    int n = std::sscanf(t.text.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d);
    out.doubtful = n < 4;
    if (n == 4) {
      // Four numbers of up to 11 characters, three dots and the terminating null make 48.
      char dotted[48];
      std::snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", a, b, c, d);
      out.name = dotted;
    } else {
      out.name = t.text;
    }
    return true;
  }
  out.name = t.text;
  // A single dot, as in "example.org", or a beginning like that of a newsgroup name only makes the
  // name doubtful.
  out.doubtful = t.doubtful || t.firstLabelEndedDigit || t.dots == 1 ||
                 StartsNoCase(t.text, 0, "alt.") || StartsNoCase(t.text, 0, "rec.") ||
                 StartsNoCase(t.text, 0, "misc.");
  return true;
}

}  // namespace

bool NextServerCandidate(const char* line, std::size_t& pos, ServerCandidate& candidate) {
  if (!line) return false;
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };
  for (;;) {
    // Up to the start of the next token, stepping over markup tags.
    while (at(pos) && !IsTokenChar(at(pos))) {
      // Only the tag's name is skipped; its attributes are still scanned, so a host name inside a
      // link is found.
      if (at(pos) == '<') {
        ++pos;
        while (IsTagChar(at(pos))) ++pos;
        if (!at(pos)) return false;
      }
      ++pos;
    }
    if (!at(pos)) return false;

    Token token;
    while (at(pos)) {
      unsigned char c = at(pos);
      if (IsTokenChar(c)) {
        token.Add(c);
      } else if (c == '@') {
        token = Token();  // an e-mail address: its domain is what counts
      } else {
        break;
      }
      ++pos;
    }
    // Happens when no name follows an @ sign; the scan goes on from there.
    if (token.text.empty()) continue;
    if (Judge(token, candidate)) return true;
  }
}
