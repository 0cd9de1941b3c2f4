#include "articles/OverviewLine.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "articles/Crc16.h"
#include "articles/Subject.h"
#include "foundation/Utils.h"

namespace {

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

// The offsets of the first `max` tabs in `s`, found in one pass over the
// line rather than one search per field; returns how many there are.
std::size_t FindTabs(std::string_view s, std::size_t* at, std::size_t max) {
  std::size_t found = 0, i = 0;
  const char* p = s.data();
  const std::size_t n = s.size();
#ifdef __SSE2__
  const __m128i tab = _mm_set1_epi8('\t');
  for (; i + 16 <= n && found < max; i += 16) {
    unsigned bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), tab)));
    while (bits && found < max) {
      at[found++] = i + static_cast<std::size_t>(__builtin_ctz(bits));
      bits &= bits - 1;
    }
  }
#endif
  for (; i < n && found < max; ++i)
    if (p[i] == '\t') at[found++] = i;
  return found;
}

char* Put(char* p, std::string_view s, std::size_t max) {
  std::size_t n = s.size() < max ? s.size() : max;
  std::memcpy(p, s.data(), n);
  return p + n;
}

}  // namespace

void SetTextFields(ARTICLE& a, std::string_view msgId, std::string_view refs, std::string_view subject,
                   std::string_view from) {
  a.hash = Crc16(msgId.data(), msgId.size());
  a.msgIdLen = static_cast<std::uint8_t>(msgId.size());
  a.refsLen = static_cast<std::uint8_t>(refs.size());
  a.subjectLen = static_cast<std::uint8_t>(subject.size());
  a.fromLen = static_cast<std::uint8_t>(from.size());
}

void SetPartFields(ARTICLE& a, const PartFields& parts) {
  a.flags |= parts.flags;
  a.part = parts.part;
  a.parts = parts.parts;
  a.root = parts.root;
}

std::uint32_t StoredDate(std::int64_t parsed) {
  return parsed > 0 && parsed <= 0xFFFFFFFFll ? static_cast<std::uint32_t>(parsed) : 1;
}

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

OverviewLine ParseOverviewLine(std::string_view line, OverviewHeader& out) {
  std::size_t used;
  out.number = LeadingNumber(line, used);
  out.crossposts = 0;
  out.textLength = 0;
  std::string_view rest = line.substr(used);
  if (rest.empty()) return OverviewLine::Ignored;
  if (rest[0] != '\t') return OverviewLine::Bad;
  rest.remove_prefix(1);

  // Six tabs end the fields up to the byte count; a seventh ends the line
  // count, and any further ones the optional fields.
  constexpr std::size_t kTabsAtOnce = 16;
  std::size_t tabs[kTabsAtOnce];
  const std::size_t tabCount = FindTabs(rest, tabs, kTabsAtOnce);
  if (tabCount < 6) return OverviewLine::Bad;
  auto field = [&](std::size_t k) {
    std::size_t from = k ? tabs[k - 1] + 1 : 0;
    std::size_t to = k < tabCount ? tabs[k] : rest.size();
    return rest.substr(from, to - from);
  };
  std::string_view subject = field(0), from = field(1), date = field(2), msgId = field(3), refs = field(4),
                   bytes = field(5), lines = field(6);
  if (!msgId.empty() && msgId[0] == '<') msgId.remove_prefix(1);
  if (msgId.size() > kOverviewMsgIdTaken) msgId = msgId.substr(0, kOverviewMsgIdTaken);
  if (msgId.size() < 2 || msgId.back() != '>') return OverviewLine::Bad;
  msgId.remove_suffix(1);
  // The stored lengths are 8-bit: longer values are cut to what they can describe.
  if (msgId.size() > kArticleMaxField) msgId = msgId.substr(0, kArticleMaxField);
  if (subject.size() > kOverviewSubjectMax) subject = subject.substr(0, kOverviewSubjectMax);
  if (from.size() > kOverviewFromMax) from = from.substr(0, kOverviewFromMax);
  if (refs.size() > kOverviewRefsMax) refs = refs.substr(0, kOverviewRefsMax);

  for (std::size_t k = 7; k <= tabCount && k < kTabsAtOnce; ++k) {
    int n = XrefCrossposts(field(k));
    if (n >= 0) out.crossposts = n;
  }
  if (tabCount == kTabsAtOnce) {
    // More optional fields than were looked for at once.
    std::string_view more = rest.substr(tabs[kTabsAtOnce - 1] + 1);
    for (;;) {
      const void* tab = std::memchr(more.data(), '\t', more.size());
      std::size_t end = tab ? static_cast<std::size_t>(static_cast<const char*>(tab) - more.data()) : more.size();
      int n = XrefCrossposts(more.substr(0, end));
      if (n >= 0) out.crossposts = n;
      if (!tab) break;
      more.remove_prefix(end + 1);
    }
  }

  ARTICLE& a = out.fields;
  std::memset(&a, 0, kArticleFixedSize);
  a.date = StoredDate(ParseArticleDate(date));
  a.bytes = LeadingNumber(bytes, used);
  a.lines = LeadingNumber(lines, used);
  SetTextFields(a, msgId, refs, subject, from);
  SubjectParse parse;
  ParseSubject(subject, parse);
  SetPartFields(a, OverviewPartFields(parse));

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
