/*
 * Decides whether a typed text may go into the settings and, if not, says why. The text and
 * integer checks share one pattern: they return true, or fill a FieldProblem with the field's name
 * and a ready message through Fail. The integer forms all end in one ranged parser, while the
 * hexadecimal reader only reports success and leaves the message to its caller.
 */
#include "foundation/ConfigFieldRules.h"

#include <cerrno>
#include <cstdlib>

namespace {

// The result is false in every case, so a check can refuse in a single return statement.
// problem.page is not touched.
bool Fail(const char* field, std::string message, FieldProblem& problem) {
  problem.field = field;
  problem.message = std::move(message);
  return false;
}

std::string Trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

std::string TooLongMessage(std::size_t most) {
  return "Please enter no more than " + std::to_string(most) + " characters.";
}

std::string IntegerRangeMessage(long long low, long long high) {
  return "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
}

bool CheckFieldText(const std::string& text, std::size_t most, const char* field, FieldProblem& problem) {
  if (text.size() > most) return Fail(field, TooLongMessage(most), problem);
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return Fail(field, kControlCharacterMessage, problem);
  return true;
}

bool ParseFieldInteger(const std::string& text, long long low, long long high, const char* field,
                       long long& value, FieldProblem& problem) {
  const bool ranged = low <= high;
  const std::string t = Trimmed(text);
  // Limiting the characters first keeps out what strtoll would skip or accept, such as inner
  // leading white space; a text like "1-2" passes here and fails below, because parsing stops at
  // the minus.
  bool ok = !t.empty() && t.find_first_not_of("+-0123456789") == std::string::npos;
  if (ok) {
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(t.c_str(), &end, 10);
    ok = errno == 0 && end && *end == 0 && value >= -2147483648LL && value <= 2147483647LL;
  }
  if (ok && (!ranged || (value >= low && value <= high))) return true;
  return Fail(field, ranged ? IntegerRangeMessage(low, high) : std::string(kIntegerMessage), problem);
}

bool ParseFieldInteger(const std::string& text, const char* field, long long& value, FieldProblem& problem) {
  // Low 1 above high 0 switches the range test off; only the signed 32-bit limits remain.
  return ParseFieldInteger(text, 1, 0, field, value, problem);
}

bool ParseHex32(const std::string& text, std::uint32_t& value) {
  const std::string t = Trimmed(text);
  // Eight digits at most fit 32 bits exactly, so strtoul cannot overflow; a sign or an "0x" prefix
  // is refused.
  if (t.empty() || t.size() > 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  value = static_cast<std::uint32_t>(std::strtoul(t.c_str(), nullptr, 16));
  return true;
}
