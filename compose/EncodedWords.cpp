/*
 * Makes header text fit for sending by turning non-ASCII parts into RFC 2047 encoded words, Base
 * 64 over UTF-8. EncodeHeaderLine chooses by field name: address fields go through
 * EncodeAddressList and then EncodeMailbox, which leave the address itself alone; fields with a
 * fixed syntax pass unchanged; the rest goes to EncodeUnstructured. The paths that encode end in
 * EncodeWords, which labels its bytes UTF-8 without checking them, so callers must pass UTF-8.
 */
#include "compose/EncodedWords.h"

#include <cctype>
#include <vector>

#include "compose/AttachmentEncoding.h"

namespace {

// A plain word that begins with "=?" is encoded as well, or a reader could take it for an encoded
// word.
bool NeedsEncoding(std::string_view word) {
  return !IsAscii(word) || word.substr(0, 2) == "=?";
}

// The length of the UTF-8 character starting with byte c (1 for a stray byte).
std::size_t CharLength(unsigned char c) {
  // Tested from the highest lead byte down, since 0xF0 would also pass the 0xC0 test. 0xE2 gives
  // 3.
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

// Encoded words for text, split between characters; words joined by a blank.
std::string EncodeWords(std::string_view text) {
  // 45 is a multiple of three, so a full word needs no padding, and 72 stays within the 75
  // characters RFC 2047 allows.
  constexpr std::size_t kBytesPerWord = 45;  // 60 Base 64 characters + 12 = 72
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size()) {
      std::size_t n = CharLength(static_cast<unsigned char>(text[end]));
      // A character cut off at the end of the text is taken as far as it goes.
      if (end + n > text.size()) n = text.size() - end;
      // With 44 bytes gathered, a three-byte character would make 47, so it starts the next word.
      if (end + n - at > kBytesPerWord) break;
      end += n;
    }
    if (end == at) end = at + 1;
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?";
    out += Base64Encode(text.substr(at, end - at));
    out += "?=";
    at = end;
  }
  return out;
}

// The casts matter: tolower is undefined for negative char values.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// One mailbox of a list, encoded.
std::string EncodeMailbox(std::string_view box) {
  if (IsAscii(box)) return std::string(box);
  std::size_t start = 0;
  while (start < box.size() && box[start] == ' ') ++start;
  std::string_view b = box.substr(start);
  // Searching from the right passes over a '<' inside a quoted name.
  const std::size_t lt = b.rfind('<');
  if (lt != std::string_view::npos && b.find('>', lt) != std::string_view::npos) {
    std::string_view phrase = b.substr(0, lt);
    while (!phrase.empty() && (phrase.back() == ' ' || phrase.back() == '\t')) phrase.remove_suffix(1);
    std::string name;
    // Encoded words may not stand inside quotes, so the quotes and backslash escapes are removed
    // before encoding.
    if (phrase.size() >= 2 && phrase.front() == '"' && phrase.back() == '"') {
      for (std::size_t i = 1; i + 1 < phrase.size(); ++i) {
        if (phrase[i] == '\\' && i + 2 < phrase.size()) ++i;
        name += phrase[i];
      }
    } else {
      name.assign(phrase);
    }
    // A name that is ASCII keeps its original form, quotes included.
    std::string out = IsAscii(name) ? std::string(phrase) : EncodeWords(name);
    if (!out.empty()) out += ' ';
    out += b.substr(lt);
    return out;
  }
  // The other form, an address followed by a name in parentheses: just the text between the first
  // '(' and the last ')' is encoded.
  const std::size_t open = b.find('(');
  const std::size_t close = b.rfind(')');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    std::string out(b.substr(0, open + 1));
    out += EncodeWords(b.substr(open + 1, close - open - 1));
    out += b.substr(close);
    return out;
  }
  return std::string(box);
}

}  // namespace

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string EncodeUnstructured(std::string_view value) {
  if (IsAscii(value) && value.find("=?") == std::string_view::npos) return std::string(value);
  std::vector<std::string_view> words;
  // Splits at single blanks, so two blanks in a row give an empty word and joining restores the
  // spacing.
  for (std::size_t at = 0;;) {
    const std::size_t end = value.find(' ', at);
    words.push_back(value.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  // A run of words that need encoding, with the blanks (and empty words)
  // between them, becomes encoded words: a reader drops the blanks between
  // two encoded words but keeps those next to a plain word.
  std::string out;
  for (std::size_t i = 0; i < words.size();) {
    if (i) out += ' ';
    if (!NeedsEncoding(words[i])) {
      out += words[i++];
      continue;
    }
    std::size_t j = i + 1;
    // Extends the run over empty words only if another word to encode follows. "für  über uns"
    // splits into "für", "", "über", "uns"; j goes from 1 to 3, and "für  über" is encoded as one
    // run before the plain "uns".
    for (;;) {
      std::size_t k = j;
      while (k < words.size() && words[k].empty()) ++k;
      if (k < words.size() && NeedsEncoding(words[k])) j = k + 1;
      else break;
    }
    std::string run;
    for (std::size_t k = i; k < j; ++k) {
      if (k > i) run += ' ';
      run += words[k];
    }
    out += EncodeWords(run);
    i = j;
  }
  return out;
}

std::string EncodeAddressList(std::string_view value) {
  if (IsAscii(value)) return std::string(value);
  std::string out;
  std::size_t start = 0;
  bool quoted = false;
  // Commas inside brackets do not split. A stray '>' or ')' is ignored at depth zero, since a
  // negative depth would stop later commas from splitting.
  int angle = 0, paren = 0;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    // The comma supplied one step past the end lets the last mailbox of a balanced list take the
    // same branch as the others.
    const char c = i < value.size() ? value[i] : ',';
    if (quoted) {
      // Skips the escaped character, so \" does not end the quotes.
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
      if (i < value.size()) continue;
    }
    if (c == '"') quoted = true;
    else if (c == '<') ++angle;
    else if (c == '>' && angle) --angle;
    else if (c == '(') ++paren;
    else if (c == ')' && paren) --paren;
    else if (c == ',' && !angle && !paren) {
      if (!out.empty()) out += ',';
      out += EncodeMailbox(value.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string EncodeHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || IsAscii(line)) return std::string(line);
  const std::string_view name = line.substr(0, colon);
  std::size_t v = colon + 1;
  while (v < line.size() && line[v] == ' ') ++v;
  const std::string_view value = line.substr(v);
  std::string head(line.substr(0, v));
  for (const char* a : {"From", "To", "Cc", "Bcc", "Reply-To", "Sender", "Mail-Copies-To", "Approved"})
    if (EqualsNoCase(name, a)) return head + EncodeAddressList(value);
  // Encoded words have no place in ids, group names or dates, so these lines keep their bytes even
  // when not ASCII.
  for (const char* n : {"Newsgroups", "Followup-To", "Message-ID", "References", "Supersedes", "Path", "Date",
                        "Expires", "Distribution", "Content-Type", "Content-Transfer-Encoding", "MIME-Version"})
    if (EqualsNoCase(name, n)) return std::string(line);
  return head + EncodeUnstructured(value);
}
