/*
 * Converts single fields of the server and group records to and from text, without code for each
 * field. Two tables describe each listed member by name, offset, width and kind. A caller picks a
 * table, finds the entry with FindRecordField and passes it with a pointer to the record to
 * FormatRecordField or ParseRecordField. The record pointer is untyped, so it must point to the
 * struct that the table describes.
 */
#include "servers/RecordFields.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/SecretStore.h"
#include "servers/GroupTable.h"

namespace {

// The text name is the member's own identifier, so renaming a member also changes the name a user
// types. Offset and width come from the compiler and follow changes to the struct.
#define SF(name, kind) {#name, offsetof(SERVER, name), sizeof(SERVER::name), FieldKind::kind}
#define GF(name, kind) {#name, offsetof(GROUP, name), sizeof(GROUP::name), FieldKind::kind}

const unsigned char* Bytes(const void* record, const RecordField& f) {
  return static_cast<const unsigned char*>(record) + f.offset;
}

// Puts the value together from its lowest byte up, which needs no alignment: bytes 34 12 with
// width 2 give 0x1234. At most four bytes are used.
std::uint32_t ReadUnsigned(const unsigned char* p, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width && i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

// Mirrors ReadUnsigned; bits above the width are dropped, so the caller checks the range first.
void WriteUnsigned(unsigned char* p, std::size_t width, std::uint32_t v) {
  for (std::size_t i = 0; i < width && i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool ParseNumber(const std::string& text, long long& value) {
  if (text.empty()) return false;
  // strtoll reports overflow only through errno and does not clear it on success, so an old error
  // would be taken for a new one.
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose: "31" and "0x1F" are the same number. The end check then refuses
  // text with anything after the digits, such as "12x".
  value = std::strtoll(text.c_str(), &end, 0);
  return errno == 0 && end && *end == 0;
}

}  // namespace

// The list is built on the first call and kept, so pointers into it stay valid while the program
// runs.
const std::vector<RecordField>& ServerFields() {
  static const std::vector<RecordField> fields = {
      SF(Key, Hex),
      SF(Name, Text),
      SF(Address, Hex),
      SF(LastConnect, Unsigned),
      SF(LastLookup, Unsigned),
      SF(LastCheck, Unsigned),
      SF(CheckGroupsDays, Signed),
      SF(Flags, Hex),
      SF(TimeZone, Signed),
      SF(UserId, Text),
      SF(Password, Secret),
      SF(ConnectTimeout, Signed),
      SF(ReceiveTimeout, Signed),
      SF(SendTimeout, Signed),
      SF(IdleTimeout, Signed),
      SF(Timeout5, Signed),
      SF(Timeout6, Signed),
      SF(Sessions, Signed),
      SF(KeepAliveSeconds, Signed),
      SF(GroupCounts, Pairs),
      SF(ProxyMode, Unsigned),
      SF(ProxyFlags, Hex),
      SF(ProxyHost, Text),
      SF(ProxyPort, Unsigned),
      SF(ProxyUser, Text),
      SF(ProxyPassword, Secret),
  };
  return fields;
}

const std::vector<RecordField>& GroupFields() {
  static const std::vector<RecordField> fields = {
      GF(Number, Signed),
      GF(Name, Text),
      GF(CarriedMask, Hex),
      GF(CheckedMask, Hex),
      GF(HighestRead, SignedList),
      GF(GetHeadersMask, Hex),
      GF(Every, SignedList),
      GF(DaysMask, Hex),
      GF(Reserved404, Signed),
      GF(LastChecked, SignedList),
      GF(GroupFlags, Hex),
      GF(ExpireDeletedDays, Signed),
      GF(ExpireUnreadDays, Signed),
      GF(ExpireReadDays, Signed),
      GF(FromAddress, Text),
      GF(Organization, Text),
      GF(ReplyTo, Text),
      GF(SignatureFile, Text),
      GF(MaxLines, Signed),
      GF(MinLines, Signed),
      GF(SpewLines1, Signed),
      GF(SpewLines2, Signed),
      GF(SpewLines3, Signed),
      GF(SpewParts1, Signed),
      GF(SpewParts2, Signed),
      GF(SpewParts3, Signed),
      GF(DecodeDirMode, Unsigned),
      GF(LongNameMode, Unsigned),
      GF(CollisionMode, Unsigned),
      GF(AfterDecodeMode, Unsigned),
      GF(DecodeErrorMode, Unsigned),
      GF(HeaderGenFlags, Hex),
      GF(CustomHeader1, Text),
      GF(CustomHeader2, Text),
      GF(CustomHeader3, Text),
      GF(FollowupTo, Text),
      GF(PosterName, Text),
      GF(TotalPosts, SignedList),
      GF(ListFont, Font),
      GF(BodyFont, Font),
  };
  return fields;
}

// The result points into the vector passed in and must not outlive it.
const RecordField* FindRecordField(const std::vector<RecordField>& fields, const std::string& name) {
  for (const auto& f : fields)
    if (strcasecmp(f.name, name.c_str()) == 0) return &f;
  return nullptr;
}

std::string FormatRecordField(const void* record, const RecordField& f) {
  const unsigned char* p = Bytes(record, f);
  char buffer[64];
  switch (f.kind) {
    case FieldKind::Unsigned: return std::to_string(ReadUnsigned(p, f.width));
    // Reads four bytes whatever the entry's width, so a member listed as Signed must be four bytes
    // wide. The cast turns 0xFFFFFFFF into -1.
    case FieldKind::Signed: return std::to_string(static_cast<std::int32_t>(ReadUnsigned(p, 4)));
    case FieldKind::Hex:
      std::snprintf(buffer, sizeof buffer, "0x%08x", ReadUnsigned(p, f.width));
      return buffer;
    // The length is capped by the field's width, so a field filled to its last byte without a NUL
    // is not read past its end.
    case FieldKind::Text: return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), f.width));
    case FieldKind::Secret: {
      // One byte more than is copied, so the text is terminated even when all 32 bytes are used.
      // Only the state of the password is reported, not its characters.
      char field[33] = {};
      std::memcpy(field, p, std::min<std::size_t>(f.width, 32));
      if (!field[0]) return "<empty>";
      return platform::IsSecretReference(field) ? "<protected>" : "<clear text>";
    }
    case FieldKind::SignedList: {
      std::string list;
      for (std::size_t i = 0; i < f.width / 4; ++i) {
        if (i) list += ',';
        list += std::to_string(static_cast<std::int32_t>(ReadUnsigned(p + 4 * i, 4)));
      }
      return list;
    }
    case FieldKind::Pairs: {
      std::string list;
      // Each pair takes eight bytes, the group number first: 12 with count 300 is shown as
      // "12:300".
      for (std::size_t i = 0; i < f.width / 8; ++i) {
        if (i) list += ',';
        list += std::to_string(static_cast<std::int32_t>(ReadUnsigned(p + 8 * i, 4))) + ":" +
                std::to_string(static_cast<std::int32_t>(ReadUnsigned(p + 8 * i + 4, 4)));
      }
      return list;
    }
    case FieldKind::Font: {
      GROUPFONT font;
      // Copied out because the record's bytes need not be aligned for GROUPFONT.
      std::memcpy(&font, p, sizeof font);
      std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%d,%d,%u,%u,%u,%u,%u,%u,%u,%u,", font.Height, font.Width,
                    font.Escapement, font.Orientation, font.Weight, font.Italic, font.Underline, font.StrikeOut,
                    font.CharSet, font.OutPrecision, font.ClipPrecision, font.Quality, font.PitchAndFamily);
      // The format ends with a comma, so the face name follows as the last item.
      return buffer + FieldText(font.FaceName);
    }
  }
  return std::string();
}

// Each case checks the text before it writes, so a false result leaves the record unchanged and
// sets the reason. The index matters only for a SignedList.
bool ParseRecordField(void* record, const RecordField& f, int index, const std::string& text, std::string& reason) {
  unsigned char* p = static_cast<unsigned char*>(record) + f.offset;
  const std::string name = f.name;
  long long v = 0;
  switch (f.kind) {
    case FieldKind::Unsigned:
    case FieldKind::Signed:
    case FieldKind::Hex: {
      if (!ParseNumber(text, v)) {
        reason = name + " takes a number, not \"" + text + "\"";
        return false;
      }
      // Limits follow from the width: a 2-byte Hex field takes 0 to 65535, a 4-byte Signed field
      // -2147483648 to 2147483647. They are worked out in 64 bits so that 1 << 32 does not
      // overflow.
      const long long bits = 8LL * static_cast<long long>(f.width);
      const long long low = f.kind == FieldKind::Signed ? -(1LL << (bits - 1)) : 0;
      const long long high = f.kind == FieldKind::Signed ? (1LL << (bits - 1)) - 1 : (1LL << bits) - 1;
      if (v < low || v > high) {
        reason = name + " does not hold " + text;
        return false;
      }
      WriteUnsigned(p, f.width, static_cast<std::uint32_t>(v));
      return true;
    }
    case FieldKind::Text:
      // One byte is kept for the NUL, so a text exactly as long as the field is refused.
      if (text.size() >= f.width) {
        reason = name + " holds at most " + std::to_string(f.width - 1) + " characters";
        return false;
      }
      // The whole field is zeroed first, which ends the text and leaves nothing of a longer old
      // value behind it.
      std::memset(p, 0, f.width);
      std::memcpy(p, text.data(), text.size());
      return true;
    case FieldKind::SignedList:
      if (index < 0 || index >= static_cast<int>(f.width / 4)) {
        reason = name + " needs an index 0 to 31, as " + name + "[3]";
        return false;
      }
      // Both signed and unsigned 32-bit notations pass: 4294967295 stores the same bits as -1 and
      // is shown as -1.
      if (!ParseNumber(text, v) || v < INT32_MIN || v > UINT32_MAX) {
        reason = name + " takes a number, not \"" + text + "\"";
        return false;
      }
      WriteUnsigned(p + 4 * index, 4, static_cast<std::uint32_t>(v));
      return true;
    case FieldKind::Font:
      if (text.size() >= 32) {
        reason = name + " takes a face name of at most 31 characters";
        return false;
      }
      // Only the face name changes; the font's height, weight and other numbers stay.
      std::memset(p + offsetof(GROUPFONT, FaceName), 0, 32);
      std::memcpy(p + offsetof(GROUPFONT, FaceName), text.data(), text.size());
      return true;
    case FieldKind::Secret:
    // Both kinds leave the switch for the common refusal below.
    case FieldKind::Pairs: break;
  }
  reason = name + " cannot be set here";
  return false;
}
