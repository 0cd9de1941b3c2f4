#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "articles/Article.h"

// One overview line (XOVER output) turned into the fields of a new article:
// number, subject, From, date, message-id, references, bytes, lines and the
// optional fields, of which only "Xref:" is used (its crosspost count).

constexpr std::size_t kOverviewSubjectMax = 253;
constexpr std::size_t kOverviewFromMax = 253;
constexpr std::size_t kOverviewRefsMax = 253;
constexpr std::size_t kOverviewMsgIdTaken = 1022;  // read before the closing '>' is checked

struct OverviewHeader {
  std::uint32_t number = 0;    // the article number on the server
  int crossposts = 0;          // groups in the Xref field, 0 without one
  ARTICLE fields{};            // date, bytes, lines, hash, part fields, lengths
  char text[kArticleMaxText];  // message-id, tab, references, tab, subject, tab, From
  std::size_t textLength = 0;
  std::string_view Text() const { return {text, textLength}; }
};

enum class OverviewLine {
  Ignored,  // nothing after the article number
  Bad,      // a field missing, or a message-id without its closing '>'
  Good,
};

// What both imports store from a header's values: the text lengths and the
// message-id's hash; the part fields of a subject parse; a parsed date (1,
// a bad date, when it does not fit).
struct PartFields;
void SetTextFields(ARTICLE& a, std::string_view msgId, std::string_view refs, std::string_view subject,
                   std::string_view from);
void SetPartFields(ARTICLE& a, const PartFields& parts);
std::uint32_t StoredDate(std::int64_t parsed);

// Parses `line` (without its line feed). The number is set for every line
// that starts with one, bad lines included.
OverviewLine ParseOverviewLine(std::string_view line, OverviewHeader& out);

// The crosspost count of an Xref value ("Xref: host group:n group:n"):
// the words after "xref:" less one for the host; -1 when `field` is no Xref.
int XrefCrossposts(std::string_view field);
