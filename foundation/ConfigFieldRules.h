#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// How the configuration sheet checks what was typed into a field: texts
// against the room in the record and for control characters (they would
// end up in header lines and protocol commands), numbers against a range.
// A refused field is named by the control's object name.

struct FieldProblem {
  int page = -1;
  std::string field;
  std::string message;
};

std::string TooLongMessage(std::size_t most);                       // "Please enter no more than %1 characters."
std::string IntegerRangeMessage(long long low, long long high);     // "Please enter an integer between %1 and %2."
constexpr const char* kIntegerMessage = "Please enter an integer.";
constexpr const char* kControlCharacterMessage = "Please enter no control characters.";
constexpr const char* kInvalidHexMessage = "invalid hex data";

// At most `most` bytes and no control character (tab included).
bool CheckFieldText(const std::string& text, std::size_t most, const char* field, FieldProblem& problem);

// A whole number, blanks around it allowed. With low <= high, also within
// that range.
bool ParseFieldInteger(const std::string& text, long long low, long long high, const char* field,
                       long long& value, FieldProblem& problem);
bool ParseFieldInteger(const std::string& text, const char* field, long long& value, FieldProblem& problem);

// A text shown as "%08lX" read back; false when it is not a hexadecimal number.
bool ParseHex32(const std::string& text, std::uint32_t& value);
