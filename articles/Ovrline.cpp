/*
 * Turns one tab-separated overview line into an article's fixed fields and a single text buffer.
 * ParseOverviewLine cuts the line into views without copying, checks the message-id, shortens long
 * values, and only then fills `out`'s fields and copies the texts. The lengths stored in the
 * article are what later separates the texts, so both must come from the same shortened views.
 */
#include "articles/Ovrline.h"

#include <cstring>

#include "articles/Crc16.h"
#include "articles/Subject.h"
#include "foundation/Utils.h"

namespace {

// Digits past the 32-bit range are still consumed but the value stays at the maximum: "4294967296"
// gives 4294967295 with `used` 10. Clamping at each digit also keeps the 64-bit sum from
// overflowing. Without a leading digit both results are 0.
std::uint32_t LeadingNumber(std::string_view s, std::size_t& used) {
  std::uint64_t n = 0;
  used = 0;
  while (used < s.size() && s[used] >= '0' && s[used] <= '9') {
    n = n * 10 + static_cast<unsigned>(s[used] - '0');
    if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
    ++used;
  }
  return static_cast<std::uint32_t>(n);
}

// The next tab-separated field of `rest`; false when no tab follows and
// `needTab` asks for one.
bool TakeField(std::string_view& rest, std::string_view& field, bool needTab) {
  const void* tab = std::memchr(rest.data(), '\t', rest.size());
  if (!tab) {
    if (needTab) return false;
    field = rest;
    rest = {};
    return true;
  }
  std::size_t n = static_cast<const char*>(tab) - rest.data();
  field = rest.substr(0, n);
  rest.remove_prefix(n + 1);
  return true;
}

char* Put(char* p, std::string_view s, std::size_t max) {
  std::size_t n = s.size() < max ? s.size() : max;
  std::memcpy(p, s.data(), n);
  return p + n;
}

}  // namespace

// The casts keep the low 8 bits, so values must be shortened beforehand: a length of 256 would be
// stored as 0.
void SetTextFields(ARTICLE& a, std::string_view msgId, std::string_view refs, std::string_view subject,
                   std::string_view from) {
  a.hash = Crc16(msgId.data(), msgId.size());
  a.msgIdLen = static_cast<std::uint8_t>(msgId.size());
  a.refsLen = static_cast<std::uint8_t>(refs.size());
  a.subjectLen = static_cast<std::uint8_t>(subject.size());
  a.fromLen = static_cast<std::uint8_t>(from.size());
}

// The flags are added to those already set, while the other three fields are replaced.
void SetPartFields(ARTICLE& a, const PartFields& parts) {
  a.flags |= parts.flags;
  a.part = parts.part;
  a.parts = parts.parts;
  a.root = parts.root;
}

std::uint32_t StoredDate(std::int64_t parsed) {
  return parsed > 0 && parsed <= 0xFFFFFFFFll ? static_cast<std::uint32_t>(parsed) : 1;
}

// "Xref: host a:1 b:2" has three words after the colon and gives 2; a bare "Xref:" gives 0, not
// -1.
int XrefCrossposts(std::string_view field) {
  static const char kXref[] = "xref:";
  if (field.size() < 5) return -1;
  for (int i = 0; i < 5; ++i) {
    char c = field[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kXref[i]) return -1;
  }
  // Words are runs without a space: each is counted at its first byte and
  // passed over to the next space in one search.
  int words = 0;
  const char* p = field.data() + 5;
  const char* const end = field.data() + field.size();
  while (p < end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    ++words;
    const void* space = std::memchr(p, ' ', static_cast<std::size_t>(end - p));
    if (!space) break;
    p = static_cast<const char*>(space) + 1;
  }
  return words > 0 ? words - 1 : 0;
}

// The early returns leave `out.fields` untouched, so after Ignored or Bad it still holds whatever
// an earlier line put there.
OverviewLine ParseOverviewLine(std::string_view line, OverviewHeader& out) {
  std::size_t used;
  out.number = LeadingNumber(line, used);
  out.crossposts = 0;
  out.textLength = 0;
  std::string_view rest = line.substr(used);
  if (rest.empty()) return OverviewLine::Ignored;
  if (rest[0] != '\t') return OverviewLine::Bad;
  rest.remove_prefix(1);

  std::string_view subject, from, date, msgId, refs, bytes, lines;
  if (!TakeField(rest, subject, true) || !TakeField(rest, from, true) || !TakeField(rest, date, true) ||
      !TakeField(rest, msgId, true) || !TakeField(rest, refs, true) || !TakeField(rest, bytes, true))
    return OverviewLine::Bad;
  // Looked up before the line count is taken, because TakeField removes the tab that tells whether
  // optional fields follow.
  bool more = std::memchr(rest.data(), '\t', rest.size()) != nullptr;
  TakeField(rest, lines, false);

  if (!msgId.empty() && msgId[0] == '<') msgId.remove_prefix(1);
  // The cut comes before the check for '>', so an overlong id normally loses its end and makes the
  // line Bad. "<>" is Bad too, as only one character is left.
  if (msgId.size() > kOverviewMsgIdTaken) msgId = msgId.substr(0, kOverviewMsgIdTaken);
  if (msgId.size() < 2 || msgId.back() != '>') return OverviewLine::Bad;
  msgId.remove_suffix(1);
  // The stored lengths are 8-bit: longer values are cut to what they can describe.
  if (msgId.size() > kArticleMaxField) msgId = msgId.substr(0, kArticleMaxField);
  if (subject.size() > kOverviewSubjectMax) subject = subject.substr(0, kOverviewSubjectMax);
  if (from.size() > kOverviewFromMax) from = from.substr(0, kOverviewFromMax);
  if (refs.size() > kOverviewRefsMax) refs = refs.substr(0, kOverviewRefsMax);

  while (more) {
    std::string_view extra;
    more = std::memchr(rest.data(), '\t', rest.size()) != nullptr;
    TakeField(rest, extra, false);
    int n = XrefCrossposts(extra);
    // With several Xref fields the last one counts.
    if (n >= 0) out.crossposts = n;
  }

  ARTICLE& a = out.fields;
  std::memset(&a, 0, kArticleFixedSize);
  a.date = StoredDate(ParseArticleDate(date));
  a.bytes = LeadingNumber(bytes, used);
  a.lines = LeadingNumber(lines, used);
  SetTextFields(a, msgId, refs, subject, from);
  SubjectParse parse;
  // The subject is already shortened here, so a part indicator beyond the cut is not seen.
  ParseSubject(subject, parse);
  SetPartFields(a, OverviewPartFields(parse));

  // Id "a@b", no references, subject "Hi" and From "me" give a@b, two tabs, Hi, a tab and me:
  // textLength 10, with no terminator.
  char* p = out.text;
  p = Put(p, msgId, kArticleMaxField);
  *p++ = '\t';
  p = Put(p, refs, kArticleMaxField);
  *p++ = '\t';
  p = Put(p, subject, kArticleMaxField);
  *p++ = '\t';
  p = Put(p, from, kArticleMaxField);
  out.textLength = static_cast<std::size_t>(p - out.text);
  // A NUL inside a field would end the text early for every reader of it.
  for (char* z = out.text; (z = static_cast<char*>(std::memchr(z, 0, p - z))) != nullptr;) *z = ' ';
  return OverviewLine::Good;
}
