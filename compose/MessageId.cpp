/*
 * Builds Message-IDs and reduces a server name to a domain they can carry. Nothing here is random:
 * equal inputs give the same id, so callers must vary the time or the file number.
 */
#include "compose/MessageId.h"

namespace {

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The loop body runs before the test, so 0 still gives one digit, "A"; 64 gives "AB", low digit
// first.
void AppendBase64Digits(std::string& out, std::uint32_t value) {
  do {
    out += kDigits[value & 63];
    value >>= 6;
  } while (value);
}

}  // namespace

std::string MakeMessageId(std::uint32_t time, const std::vector<std::string_view>& identity, long fileNumber,
                          std::int32_t groupNumber, std::string_view domain) {
  std::int32_t sum = 0;
  for (std::string_view text : identity)
    for (char c : text) sum += static_cast<signed char>(c);
  sum += static_cast<std::int32_t>(fileNumber) + groupNumber;
  std::string id = "<";
  AppendBase64Digits(id, time);
  id += '$';
  AppendBase64Digits(id, static_cast<std::uint32_t>(sum));
  id += '@';
  id += domain;
  id += '>';
  return id;
}

// "news.example.org:119" gives "news.example.org", and "[::1]:119" gives "[::1]".
std::string MessageIdDomain(std::string_view name) {
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  std::string domain;
  if (!name.empty() && name.front() == '[') {
    const std::size_t close = name.find(']');
    if (close == std::string_view::npos) return std::string();
    domain.assign(name.substr(0, close + 1));
  } else {
    const std::size_t colon = name.find(':');
    // More than one colon: a bare IPv6 address, which no id may carry.
    if (colon != std::string_view::npos && name.find(':', colon + 1) != std::string_view::npos) return std::string();
    domain.assign(name.substr(0, colon));
  }
  for (char c : domain)
    if (c == ' ' || c == '\t' || c == '<' || c == '>' || c == '@' || static_cast<unsigned char>(c) < 33 ||
        static_cast<unsigned char>(c) > 126)
      return std::string();
  return domain;
}
