/*
 * Strips the reply and forward markers off a subject's front and puts a single one back.
 * ReplySubjectFor adds a marker and passes the text on; NormalizeReplySubject calls MarkerLength
 * repeatedly, moving on by each length until it gets 0. The count of markers and the presence of a
 * tab then decide whether the text is rebuilt or returned as it came.
 */
#include "compose/ReplySubject.h"

#include <cctype>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The length of one marker at text's start, or 0.
std::size_t MarkerLength(std::string_view t) {
  std::size_t i = 0;
  auto lower = [&](std::size_t k) { return k < t.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(t[k]))) : '\0'; };
  if (lower(0) == 'r' && lower(1) == 'e') i = 2;
  else if (lower(0) == 'f' && lower(1) == 'w' && lower(2) == 'd') i = 3;
  else if (lower(0) == 'f' && lower(1) == 'w') i = 2;
  else return 0;
  auto blanks = [&] { while (i < t.size() && IsBlank(t[i])) ++i; };
  blanks();
  if (i < t.size() && (t[i] == '-' || t[i] == '^')) ++i;
  char close = 0;
  if (i < t.size() && (t[i] == '(' || t[i] == '[' || t[i] == '{')) {
    close = t[i] == '(' ? ')' : t[i] == '[' ? ']' : '}';
    ++i;
  }
  blanks();
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  blanks();
  if (close) {
    // An opened bracket must close: "Re[3]: x" gives 7, "Re[3: x" gives 0.
    if (i >= t.size() || t[i] != close) return 0;
    ++i;
  }
  blanks();
  // Without the colon test a word such as "Reading" would lose its first letters.
  if (i >= t.size() || t[i] != ':') return 0;
  ++i;
  blanks();
  return i;
}

}  // namespace

std::string NormalizeReplySubject(std::string_view text) {
  std::size_t at = 0;
  int markers = 0;
  while (std::size_t n = MarkerLength(text.substr(at))) {
    at += n;
    ++markers;
  }
  const bool hasTab = text.find('\t') != std::string_view::npos;
  if (markers <= 1 && !hasTab) return std::string(text);
  std::string rest(text.substr(at));
  for (char& c : rest)
    if (c == '\t') c = ' ';
  if (markers == 0) return rest;
  if (rest.empty()) return std::string();
  return "Re: " + rest;
}

std::string ReplySubjectFor(std::string_view sourceSubject) {
  if (sourceSubject.empty()) return std::string();
  // A source "Re: x" becomes "Re: Re: x" and folds to "Re: x".
  return NormalizeReplySubject("Re: " + std::string(sourceSubject));
}
