/*
 * Turns article headers and bodies into UTF-8. DecodeHeaderText walks a header value, hands each
 * possible encoded word to EncodedWord, and passes the plain text between words through ToUtf8.
 * EncodedWord undoes the transfer encoding first and converts the charset second, because the
 * charset describes the decoded bytes. CutCharacters shortens UTF-8 text and shares no state with
 * the rest.
 */
#include "articles/EncodedWords.h"

#include <QByteArray>
#include <QStringDecoder>

#include "articles/TextMatch.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// One encoded word at `at`: its decoded UTF-8 and its end; false when the
// text there is not a complete, known encoded word.
bool EncodedWord(std::string_view s, std::size_t at, std::string& out, std::size_t& end) {
  if (s.compare(at, 2, "=?") != 0) return false;
  const std::size_t q1 = s.find('?', at + 2);
  // The encoding is exactly one character, so the next '?' must stand two places after q1. The
  // size test comes first and keeps that read inside the text.
  if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?') return false;
  const char encoding = LowerAscii(s[q1 + 1]);
  if (encoding != 'b' && encoding != 'q') return false;
  // The search starts behind the second '?'. In "=?x?Q?=41?=" that mark is followed by '=', and a
  // search from it would take "?=" there as the end of an empty word.
  const std::size_t close = s.find("?=", q1 + 3);
  if (close == std::string_view::npos) return false;
  std::string_view charset = s.substr(at + 2, q1 - at - 2);
  const std::size_t star = charset.find('*');  // RFC 2231 language
  if (star != std::string_view::npos) charset = charset.substr(0, star);
  const std::string_view text = s.substr(q1 + 3, close - q1 - 3);
  if (text.find_first_of(" \t") != std::string_view::npos) return false;
  const std::string bytes = encoding == 'b' ? DecodeBase64(text) : DecodeQuotedPrintable(text, true);
  out = ToUtf8(bytes, charset);
  end = close + 2;
  return true;
}

}  // namespace

bool IsUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int more;
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would lie beyond
    // Unicode, so neither is accepted.
    if (c < 0x80) more = 0;
    else if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c >= 0xE0 && c <= 0xEF) more = 2;
    else if (c >= 0xF0 && c <= 0xF4) more = 3;
    else return false;
    // A sequence must end inside the text: a lead byte that needs one more in a text of size 1
    // gives 0 + 1 >= 1 and fails. For ASCII the added 1 keeps the test from ever being true.
    if (i + more >= s.size() + (more ? 0 : 1)) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

std::string ToUtf8(std::string_view bytes, std::string_view charset) {
  std::string name(charset);
  for (char& c : name) c = LowerAscii(c);
  // A UTF-8, ASCII or empty label is believed only if the bytes bear it out. A lone 0xE9 wants two
  // more bytes, fails IsUtf8 and is read as windows-1252.
  if (name == "utf-8" || name == "utf8" || name == "us-ascii" || name.empty()) {
    if (IsUtf8(bytes)) return std::string(bytes);
    name = "windows-1252";
  }
  QStringDecoder decoder(name.c_str());
  if (!decoder.isValid()) {
    if (IsUtf8(bytes)) return std::string(bytes);
    decoder = QStringDecoder("windows-1252");
  }
  const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return text.toStdString();
}

std::string DecodeHeaderText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::string word;
  bool afterWord = false;
  std::size_t plain = 0;  // start of the text not yet taken
  for (std::size_t i = 0; i < s.size();) {
    std::size_t end = 0;
    if (s[i] == '=' && EncodedWord(s, i, word, end)) {
      // This is the text since the previous word, or since the start. It is dropped only when it
      // is blank and a word came before it, so "=?utf-8?Q?a?= =?utf-8?Q?b?=" gives "ab", while
      // blanks before the first word stay. afterWord needs no reset because plain moves to the end
      // of each word.
      const std::string_view between = s.substr(plain, i - plain);
      if (!afterWord || between.find_first_not_of(" \t\r\n") != std::string_view::npos)
        out += ToUtf8(between, {});
      out += word;
      afterWord = true;
      i = plain = end;
      continue;
    }
    ++i;
  }
  out += ToUtf8(s.substr(plain), {});
  return out;
}

std::string_view CutCharacters(std::string_view s, std::size_t characters) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size() && n < characters; ++n) {
    // The first byte is taken unconditionally, so even a stray continuation byte moves the loop
    // on. Two characters of "h" C3 A9 "l" are three bytes.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

std::string DecodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const int v = Base64Value(c);
    // Line ends and other characters outside the alphabet are skipped without disturbing the bit
    // count.
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    // For "TWE=" the values 19 and 22 give 12 bits, of which the top 8 are 77, "M"; the 4 left
    // over and the 6 of value 4 give 97, "a". Old bits shifted out of the unsigned value no longer
    // matter, and fewer than 8 left at the end are dropped.
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

std::string DecodeQuotedPrintable(std::string_view text, bool underscoreIsBlank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_' && underscoreIsBlank) {
      out += ' ';
    } else if (c == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      // "=41" is 4 * 16 + 1 = 65, "A". An underscore written as "=5F" stays one even when
      // underscoreIsBlank is set, since decoded bytes are not looked at again.
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else if (c == '=' && text.substr(i + 1).find_first_not_of(" \t\r") == std::string_view::npos) {
      break;  // a soft line break
    } else {
      // An '=' that starts neither a hex pair nor a soft line break is kept as text.
      out += c;
    }
  }
  return out;
}
