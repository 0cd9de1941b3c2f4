#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The named fields of the server and group records, for the headless tool
// (showing and setting fields) and the dumps of the table files.
enum class FieldKind {
  Unsigned,   // 1, 2 or 4 bytes
  Signed,     // 4 bytes
  Hex,        // 2 or 4 bytes, shown 0x%08x
  Text,       // NUL-terminated
  Secret,     // a password field: never shown
  SignedList, // 32 signed 32-bit values, one per server slot
  Pairs,      // 16 pairs of group number and count
  Font,       // the 60-byte logical font
};

struct RecordField {
  const char* name;
  std::size_t offset;
  std::size_t width;
  FieldKind kind;
};

const std::vector<RecordField>& ServerFields();
const std::vector<RecordField>& GroupFields();
// Case-insensitive; null when absent.
const RecordField* FindRecordField(const std::vector<RecordField>& fields, const std::string& name);

// The value as text: numbers in decimal (Hex as 0x%08x), texts as they
// stand, lists comma-separated, pairs as group:count, a font as its numbers
// and face; a secret as "<protected>", "<empty>" or "<clear text>".
std::string FormatRecordField(const void* record, const RecordField& field);
// Sets a field from text: numbers in decimal or 0x hex, texts that fit, a
// list element with index (0 to 31), a font's face name. Secrets are
// refused. False with a reason when the text does not fit.
bool ParseRecordField(void* record, const RecordField& field, int index, const std::string& text,
                      std::string& reason);
