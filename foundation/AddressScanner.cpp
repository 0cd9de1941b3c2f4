/*
 * Checks address headers in one pass from left to right and reports the first error by its offset.
 * ScanAddressToken judges the bare address. ScanMailbox finds where that token starts, skips names
 * and comments around it and moves the token's offsets back into the whole value. CheckAddress
 * runs it once, and CheckAddressList runs it again after each comma.
 */
#include "foundation/AddressScanner.h"

namespace {

bool EndsToken(unsigned char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case ',': case ';': case ':':
    case '[': case ']': case '\\': case '"': case ' ': case '\t': case '\v':
      return true;
    default:
      return false;
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 'a' (0x61). Bytes from
// 0x80 up keep their high bit and are no letters.
bool IsLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The length of a dotted IPv4 literal at `pos` (four numbers below 256,
// optionally in "[" and "]") that the token ends with, or 0. A bare one
// must end the token: "1.2.3.4x.example" is a host name.
std::size_t Ipv4LiteralLength(std::string_view text, std::size_t pos) {
  std::size_t i = pos;
  const bool bracketed = i < text.size() && text[i] == '[';
  if (bracketed) ++i;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return 0;
      ++i;
    }
    int value = 0;
    std::size_t digits = 0;
    // Reads up to four digits so that a fourth is seen and refused below. The value stays under
    // 10000 and cannot overflow.
    while (i < text.size() && IsDigit(text[i]) && digits < 4) {
      value = value * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return 0;
  }
  if (bracketed) {
    if (i >= text.size() || text[i] != ']') return 0;
    ++i;
  } else if (i < text.size() && !EndsToken(text[i])) {
    return 0;
  }
  return i - pos;
}

// Skips a quoted string or a (nested) comment opening at `pos`, with
// backslash escapes; the offset after it, or npos when it is not closed.
std::size_t SkipQuotedOrComment(std::string_view text, std::size_t pos) {
  const bool quoted = text[pos] == '"';
  int depth = 0;
  // The opening character is scanned too: a "(" raises the depth to 1, and `i > pos` keeps the
  // opening quote from closing itself. "(a(b)c)" returns 7, where the depth is back at 0.
  for (std::size_t i = pos; i < text.size(); ++i) {
    const char c = text[i];
    // The escaped character is stepped over unseen. A backslash at the very end runs out of text
    // and gives npos.
    if (c == '\\') {
      ++i;
    } else if (quoted) {
      if (c == '"' && i > pos) return i + 1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

std::size_t SkipBlanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  return pos;
}

struct Mailbox {
  int result = kCheckAccepted;
  std::size_t addressBegin = 0;
  std::size_t addressEnd = 0;
  std::size_t end = 0;  // at the end of the text or, in a list, at its comma
};

// Offsets are 0 or more and the check results are negative, so one int carries both.
Mailbox Fail(std::size_t at) {
  Mailbox m;
  m.result = static_cast<int>(at);
  return m;
}

// One mailbox from `begin` (past its leading blanks); in a list it ends at
// a comma outside quotes and comments.
Mailbox ScanMailbox(std::string_view text, std::size_t begin, bool inList) {
  auto atEnd = [&](std::size_t i) { return i >= text.size() || (inList && text[i] == ','); };
  // Find an angle address outside quoted strings and comments.
  std::size_t angle = std::string_view::npos;
  for (std::size_t i = begin; !atEnd(i);) {
    const char c = text[i];
    if (c == '"' || c == '(') {
      const std::size_t after = SkipQuotedOrComment(text, i);
      if (after == std::string_view::npos) return Fail(i);
      i = after;
    } else if (c == '<') {
      angle = i;
      break;
    } else {
      ++i;
    }
  }
  Mailbox m;
  std::size_t i;
  if (angle != std::string_view::npos) {
    const char before = angle > begin ? text[angle - 1] : ' ';
    if (!IsBlank(before) && before != '"' && before != ')') return Fail(angle);
    const AddressToken token = ScanAddressToken(text.substr(angle + 1), TokenRules::Address);
    // The token was scanned in a substring, so its offset is counted from there and needs the
    // start added.
    if (token.result != kCheckAccepted) return Fail(angle + 1 + token.result);
    m.addressBegin = angle + 1;
    m.addressEnd = angle + 1 + token.end;
    if (m.addressEnd >= text.size() || text[m.addressEnd] != '>') return Fail(m.addressEnd);
    i = SkipBlanks(text, m.addressEnd + 1);
  } else {
    const AddressToken token = ScanAddressToken(text.substr(begin), TokenRules::Address);
    if (token.result != kCheckAccepted) return Fail(begin + token.result);
    m.addressBegin = begin;
    m.addressEnd = begin + token.end;
    i = SkipBlanks(text, m.addressEnd);
    if (i < text.size() && text[i] == '(') {
      const std::size_t after = SkipQuotedOrComment(text, i);
      if (after == std::string_view::npos) return Fail(i);
      i = SkipBlanks(text, after);
    }
  }
  // After the address, and a comment if there was one, anything but the end or the list's comma is
  // an error where it stands.
  if (!atEnd(i)) return Fail(i);
  m.end = i;
  return m;
}

}  // namespace

AddressToken ScanAddressToken(std::string_view text, TokenRules rules) {
  auto fail = [](std::size_t at) { return AddressToken{at, static_cast<int>(at)}; };
  // `segmentStart` stays true until the segment has a character that counts, so a separator met
  // while it is true ends an empty segment or one such as "_".
  bool segmentStart = true;
  bool afterAt = false;
  bool bangPath = false;
  // The domain's current label, for the all-digits rule.
  std::size_t labelBegin = 0;
  bool labelAllDigits = true;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (EndsToken(c)) break;
    if (IsControl(c)) return fail(i);
    switch (c) {
      case '!':
        if (afterAt || segmentStart) return fail(i);
        bangPath = true;
        segmentStart = true;
        continue;
      case '%':
        if (afterAt) return fail(i);
        [[fallthrough]];
      case '.':
        if (segmentStart) return fail(i);
        segmentStart = true;
        labelBegin = i + 1;
        labelAllDigits = true;
        continue;
      case '@':
        if (bangPath || afterAt || segmentStart) return fail(i);
        if (const std::size_t n = Ipv4LiteralLength(text, i + 1)) return AddressToken{i + 1 + n, kCheckAccepted};
        afterAt = true;
        segmentStart = true;
        labelBegin = i + 1;
        labelAllDigits = true;
        continue;
      case '-':
        if (segmentStart) return fail(i);
        break;
      default:
        break;
    }
    if (IsLetter(c) || IsDigit(c) || (rules == TokenRules::MessageId && (c == '+' || c == '/'))) segmentStart = false;
    if (!IsDigit(c)) labelAllDigits = false;
  }
  // The last segment has no separator after it, so it is checked here. "user" has neither "@" nor
  // "!" and fails at 4.
  if (segmentStart || (!afterAt && !bangPath)) return fail(i);
  if (rules == TokenRules::Address && afterAt && labelAllDigits) return fail(labelBegin);
  return AddressToken{i, kCheckAccepted};
}

bool IsBareAddress(std::string_view text) {
  const AddressToken token = ScanAddressToken(text, TokenRules::Address);
  return token.result == kCheckAccepted && token.end == text.size();
}

int CheckAddress(std::string_view value) {
  const std::size_t begin = SkipBlanks(value, 0);
  if (begin == value.size()) return kCheckEmpty;
  return ScanMailbox(value, begin, false).result;
}

int CheckAddressList(std::string_view value, std::string& bare) {
  bare.clear();
  std::size_t i = 0;
  while (i < value.size()) {
    i = SkipBlanks(value, i);
    if (i < value.size() && value[i] == ',') {
      ++i;
      continue;
    }
    if (i == value.size()) break;
    // The whole value is passed with a start, so error offsets already count from its beginning.
    const Mailbox m = ScanMailbox(value, i, true);
    if (m.result != kCheckAccepted) return m.result;
    if (!bare.empty()) bare += ", ";
    bare.append(value.substr(m.addressBegin, m.addressEnd - m.addressBegin));
    // This is the end or a comma, which the next round skips like that of an empty entry.
    i = m.end;
  }
  if (bare.empty()) return kCheckEmpty;
  return bare == value ? kCheckAccepted : kCheckRewritten;
}
