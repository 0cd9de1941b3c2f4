/*
 * Turns encoded lines (UU, XX, a custom table, base64, BinHex, yEnc, quoted-printable or binary)
 * into bytes for a DecodeSink. DecodeLine routes a line by the current state; FirstLine sets up
 * the table and the file, and DecodeData then picks the decoder for the mode. The decoders append
 * to one shared buffer, Flush hands it to the sink, and FinishFile writes the rest and closes the
 * output. DecodeYencLines is a shortcut for runs of yEnc text that keeps the same counters and CRC
 * registers, using worker threads when there is enough text. The first error is kept in result,
 * and later ones do not replace it.
 */
#include "decoder/LineDecoder.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder/Crc32.h"
#include "articles/TextMatch.h"
#include "decoder/YencKernel.h"
#include "decoder/YencRun.h"
#include "foundation/Panic.h"

namespace {

// "_=_", "_=_ " and "_=_ Part 002 of 034 of file NAME": never UU data (a line
// led by the 63-byte length '_' is far longer, and UU has no lower case) nor XX.
bool IsPartBanner(const char* s, std::size_t n) {
  return StartsWith(s, n, "_=_") && (n < 5 || StartsWith(s + 3, n - 3, " Part "));
}

// A character's position is its value. The 65th character, '=', gets 64, which DecodeBase64 takes
// as the end of the data.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
// 'M' stands at 45, the length code of a full 45-byte line. There are no lower-case letters, which
// lets FirstLine tell XX from UU.
const char kUUAlphabet[] = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
// Here the length code 45 is 'h', a character the UU alphabet lacks.
const char kXXAlphabet[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// The closing ':' is the 65th character, so it decodes to 64 and marks the end of the stream.
const char kBinHexAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr:";

// Lies above 64, so tests such as v < 64, v == 64 and v > 63 sort it out from both data and the
// end character.
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::size_t kSlack = 1024;  // a decoded line always fits past the flush limit
// Decoding in pieces starts with used below kBufferSize and adds at most kRunText bytes, so the
// flush can wait until all of them are in place.
constexpr std::size_t kBufferRoom = LineDecoder::kBufferSize + LineDecoder::kRunText + kSlack;
constexpr std::size_t kPieceRoom = LineDecoder::kRunText / 4;  // the most one piece decodes
constexpr unsigned kPiecesPerThread = 2;  // so that a thread held up leaves its share to the others
// How long a piece spins for the size of an earlier one before it leaves its copying to the merge
// loop in YencPieces.
constexpr auto kPlaceWait = std::chrono::microseconds(20);
// A piece's size before it is known, and of one that stopped short.
constexpr std::size_t kSizeUnknown = SIZE_MAX;
constexpr std::size_t kStoppedShort = SIZE_MAX - 1;

// Loads an alphabet; false when a character occurs twice.
bool LoadAlphabet(std::uint8_t* table, const char* alphabet, std::size_t count) {
  // A duplicate does not stop the loading: the later position wins and the result only reports it.
  std::memset(table, kInvalid, 256);
  bool consistent = true;
  for (std::size_t v = 0; v < count; ++v) {
    auto c = static_cast<unsigned char>(alphabet[v]);
    if (table[c] != kInvalid) consistent = false;
    table[c] = static_cast<std::uint8_t>(v);
  }
  return consistent;
}

bool HasCutHere(const char* s, std::size_t n) {
  std::string_view line(s, n);
  return line.find("cut here") != std::string_view::npos ||
         line.find("CUT HERE") != std::string_view::npos ||
         line.find("Cut Here") != std::string_view::npos;
}

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decimal number after a keyword; false when the keyword is absent.
bool KeywordNumber(std::string_view lowered, std::string_view keyword, std::int64_t& value) {
  // Callers pass the keyword with a leading space, so " crc32=" does not match inside " pcrc32=".
  // A keyword without digits after it still returns true, with value 0.
  auto at = lowered.find(keyword);
  if (at == std::string_view::npos) return false;
  value = 0;
  for (std::size_t i = at + keyword.size(); i < lowered.size(); ++i) {
    char c = lowered[i];
    if (c < '0' || c > '9') break;
    // Once the value reaches 2^40 further digits are skipped, so the multiplication cannot
    // overflow 64 bits however long the number is.
    if (value < (std::int64_t{1} << 40)) value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

// Both buffers have the same size because Flush swaps them.
LineDecoder::LineDecoder(DecodeSink& sink)
    : sink(sink), buffer(new unsigned char[kBufferRoom]), spare(new unsigned char[kBufferRoom]) {
  std::memset(table, kInvalid, sizeof table);
}

// Drops buffered bytes without passing them to the sink and does not close an open output, so a
// file whose data matters must be finished first.
void LineDecoder::Reset(int forcedMode) {
  mode = forcedMode;
  state = kStateIdle;
  result = 0;
  errorLine = -1;
  errorColumn = -1;
  shortLineSeen = false;
  suspended = false;
  outputFailed = false;
  beginBase64Seen = false;
  currentPart = -1;
  // Offsets in "=ypart" lines count from 1, so the first part must say begin=1.
  nextOffset = 1;
  partBytes = 0;
  totalSize = 0;
  used = 0;
  crcFrom = 0;
  bufferCrc = 0;
  limit = kFirstFlush;
  fileActive = false;
  fileOpened = false;
  bits = 0;
  bitCount = 0;
}

// The texts begin with a newline. A code outside -1 to -24, 0 included, gives "internal error".
const char* LineDecoder::ErrorText(int code) {
  switch (code) {
    case -1: return "\nlong line found in BASE64 body";
    case -2: return "\nerror getting decode parms";
    case -3: return "\nUUENCODE expected 'END', found something else";
    case -4: return "\nillegal UU/XX length code (first char)";
    case -5: return "\nUU/XX length code (first char) inconsistent";
    case -6: return "\nillegal character in decode";
    case -7: return "\ninconsistent XX/UUencode 'TABLE' information";
    case -8: return "\nerror in BinHex format";
    case -9: return "\nNo encoded data found in file";
    case -10: return "\nyEncoded parts out of order";
    case -11: return "\nyEncoded \"=ypart\" not found";
    case -12: return "\nunexpected keyword in yEncoded file";
    case -13: return "\n\"begin=\" clause not found";
    case -14: return "\n\"end=\" clause not found";
    case -15: return "\nyEncoded part at wrong file offset";
    case -16: return "\n\"size=\" clause not found";
    case -17: return "\nWrong amount of data decoded";
    case -18: return "\n\"part=\" clause found in single-part post";
    case -19: return "\nCRC mismatch";
    case -20: return "\n\"part=\" clause missing in multi-part post";
    case -21: return "\nyEncoded parts out of sequence";
    case -22: return "\nrequired CRC not found";
    case -23: return "\n'=' cannot be the last character on a line";
    case -24: return "\n\"=yend\" not found";
    default: return "\ninternal error";
  }
}

void LineDecoder::SetError(int code, int column) {
  // The first error wins: what follows is often only its consequence, and its line and column must
  // stay with it.
  if (result < 0) return;
  result = code;
  errorLine = lineNumber;
  errorColumn = column >= 0 ? column : -1;
}

void LineDecoder::BuildTable(int forMode) {
  switch (forMode) {
    case kModeBase64: LoadAlphabet(table, kBase64Alphabet, 65); break;
    case kModeUU: LoadAlphabet(table, kUUAlphabet, 64); break;
    case kModeXX: LoadAlphabet(table, kXXAlphabet, 64); break;
    case kModeBinHex: LoadAlphabet(table, kBinHexAlphabet, 65); break;
    case kModeTable: LoadAlphabet(table, customAlphabet, 64); break;
    case kModeNone:
    case kModeBinary:
    case kModeYenc:
    case kModeText:
    case kModeQuotedPrintable:
    case kModeApplefile:
    case kModeHtml:
      return;  // no alphabet
    default:
      Panic("Artdecod", __LINE__, PanicWarning, 170002, 1, forMode);
      return;
  }
  // A space counts as zero, like '`' in UU. This and the '~' alias must come before the mirroring
  // below, so that their high-bit twins get the same values.
  if (forMode == kModeUU || forMode == kModeXX || forMode == kModeTable) table[static_cast<unsigned char>(' ')] = 0;
  table[static_cast<unsigned char>('~')] = table[static_cast<unsigned char>('^')];
  // Bit 7 is ignored: 0xCD decodes like 0x4D, 'M'. This also overwrites the upper half that
  // LoadAlphabet marked invalid.
  for (int c = 0; c < 128; ++c) table[c | 0x80] = table[c];
}

// Needs 64 readable characters. They are stored even when one occurs twice; the probe table finds
// that out without touching the table in use.
bool LineDecoder::SetCustomAlphabet(const char* alphabet64) {
  std::memcpy(customAlphabet, alphabet64, 64);
  std::uint8_t probe[256];
  return LoadAlphabet(probe, customAlphabet, 64);
}

// Brings both registers up to date with the bytes between crcFrom and used. It has to run before
// those bytes are dropped or a register is restarted; a second call with nothing new changes
// nothing.
void LineDecoder::UpdateCrc() {
  // One pass over the new bytes serves both registers: a register started
  // at r over them is the one started at 0, plus r carried through.
  if (used > crcFrom) {
    std::size_t n = used - crcFrom;
    std::uint32_t piece = Crc32Block(0, buffer.get() + crcFrom, n);
    crcA = piece ^ Crc32Zeros(crcA, n);
    bufferCrc = piece ^ Crc32Zeros(bufferCrc, n);
  }
  crcFrom = used;
}

std::uint32_t LineDecoder::CrcA() {
  UpdateCrc();
  return crcA;
}

// Gives the register as if it had started at 0 instead of 0xFFFFFFFF. This holds only while
// partBytes counts exactly the bytes crcA has covered since StartYencPart.
std::uint32_t LineDecoder::CrcB() {
  // Both registers see the same bytes; they differ by the start value
  // carried through them.
  return CrcA() ^ Crc32Zeros(0xFFFFFFFFu, static_cast<std::uint64_t>(partBytes));
}

void LineDecoder::StartYencPart() {
  // Bytes of the previous part may still be in the buffer. They must enter bufferCrc now, and must
  // not be counted into the crcA that starts afresh below.
  UpdateCrc();
  crcA = 0xFFFFFFFFu;
  partBytes = 0;
}

// Hands the buffered bytes and their CRC to the sink. With nothing buffered the sink is not
// called, so an empty file is never opened here; after a failed write further bytes are discarded.
void LineDecoder::Flush() {
  UpdateCrc();
  if (used > 0 && !outputFailed) {
    if (mode == kModeYenc && totalSize > 0) sink.ExpectedSize(totalSize);
    if (sink.WriteOutput(buffer.get(), used, bufferCrc) != 0) {
      outputFailed = true;
      state = kStateIdle;
    }
    // Set even when the write failed, so that FinishFile still calls CloseOutput.
    fileOpened = true;
    // Only the first write of a file uses the kFirstFlush limit. DecodeYencLines also reads this
    // value as the sign that the first write has been made.
    limit = kBufferSize;
    // Decoding goes on in the other buffer, so the bytes just handed over stay untouched until the
    // next flush.
    buffer.swap(spare);
  }
  used = 0;
  crcFrom = 0;
  bufferCrc = 0;
}

// Finishes a file still in progress, then clears what belongs to one file. The yEnc part counters
// and the error result are left alone.
void LineDecoder::BeginFile(bool started) {
  if (FileInProgress()) FinishFile();
  used = 0;
  crcFrom = 0;
  bufferCrc = 0;
  limit = kFirstFlush;
  outputFailed = false;
  fileActive = started;
  fileOpened = false;
  shortLineSeen = false;
  bits = 0;
  bitCount = 0;
}

void LineDecoder::FinishFile() {
  Flush();
  if (fileOpened && sink.CloseOutput() != 0) outputFailed = true;
  fileOpened = false;
  fileActive = false;
  limit = kFirstFlush;
  // A short UU line is reported only here, with the position of the first one, and only if no
  // other error came up; until then its missing characters were treated as zeros.
  if (shortLineSeen) {
    shortLineSeen = false;
    if (result >= 0) {
      result = -5;
      errorLine = shortLine;
      errorColumn = shortColumn;
    }
  }
}

void LineDecoder::DecodeLine(const char* s, std::size_t n) {
  suspended = false;
  // The stack copies of a line in FirstLine, YencPartLine and YencEnd are sized for kMaxLine, so
  // this limit must stay ahead of the switch.
  if (n > kMaxLine) n = kMaxLine;
  if (n >= 2 && n <= 4 && std::memcmp(s, "--  ", n) == 0) return;
  switch (state) {
    case kStateIdle:
      SetError(-2, -1);
      return;
    case kStateFirstLine:
      if (n == 0 || StartsWith(s, n, "--")) return;
      FirstLine(s, n);
      return;
    case kStateUUEnd:
      if (n == 0) return;
      if (StartsWithNoCase(s, n, "end")) {
        FinishFile();
        CountFile();
        state = kStateIdle;
        return;
      }
      // Another zero-length line before "end" is harmless and is passed over.
      if (n == 1 && table[static_cast<unsigned char>(s[0])] == 0) return;
      SetError(-3, -1);
      DecodeUU(s, n, 0);
      return;
    case kStateCutHere:
      // Only a "begin" with a cut mark leads on, and then to the suspended state, where a line
      // must still look like data before decoding resumes.
      if (StartsWithNoCase(s, n, "begin") && HasCutHere(s, n)) state = kStateUUSuspended;
      return;
    case kStateUUSuspended: {
      if (n == 0 || StartsWith(s, n, "section ")) return;
      if (StartsWithNoCase(s, n, "begin") && HasCutHere(s, n)) return;
      if (IsPartBanner(s, n)) return;
      unsigned v = table[static_cast<unsigned char>(s[0])];
      if (v < 64) {
        // Data resumes only when the line's length fits its length code. For 'M', v is 45 and
        // announced is 182 / 3 = 60, so lines of 60 to 63 characters pass; ordinary text is
        // unlikely to.
        std::size_t announced = (v * 4 + 2) / 3;
        if (announced + 3 >= n && announced <= n) {
          state = kStateData;
          DecodeData(s, n);
        }
      }
      return;
    }
    case kStateBase64Paused:
      if (n == 0) return;
      state = kStateData;
      DecodeData(s, n);
      return;
    case kStateYencPart:
      YencPartLine(s, n);
      return;
    case kStateYencNextPart:
      // DecodeLine does not leave this state by itself: lines between two parts are dropped.
      return;
    case kStateBinHexHeader:
    case kStateBinHexSkip:
      if (n == 0) return;
      DecodeBinHex(s, n, 0);
      return;
    case kStateData:
      DecodeData(s, n);
      return;
    default:
      SetError(0, -1);
      return;
  }
}

void LineDecoder::FirstLine(const char* s, std::size_t n) {
  used = 0;
  crcFrom = 0;
  bufferCrc = 0;
  shortLineSeen = false;
  if (mode != kModeQuotedPrintable && mode != kModeText && mode != kModeHtml) BuildTable(mode);
  bits = 0;
  bitCount = 0;
  fileActive = true;
  if (mode == kModeBinHex) {
    // The state stays at the first line, so text before the ':' is skipped line by line.
    if (s[0] != ':') return;
    unsigned hi = n > 1 ? table[static_cast<unsigned char>(s[1])] : 0;
    unsigned lo = n > 2 ? table[static_cast<unsigned char>(s[2])] : 0;
    // Peeks at the first byte, the name length, since the header's size depends on it. Values 2
    // and 0 give 128 >> 4 = 8, so a header of 8 + 22 = 30 bytes is awaited. The characters are
    // decoded again below.
    remaining = static_cast<std::int64_t>((((hi & 63) << 6 | (lo & 63)) >> 4) + 22);
    lastByte = 0;
    repeatPending = false;
    state = kStateBinHexHeader;
    dataSeen = true;
    DecodeBinHex(s + 1, n - 1, 1);
    return;
  }
  state = kStateData;
  if (mode == kModeBase64) firstLineLength = n;
  if (mode == kModeUU && automatic && s[0] == 'h') {
    mode = kModeXX;
    BuildTable(mode);
  }
  // A first line that is not a full 45-byte one only earns a warning, as a small file may begin
  // with its last line.
  if ((mode == kModeUU || mode == kModeXX) && table[static_cast<unsigned char>(s[0])] != 45) {
    char text[kMaxLine + 32];
    std::snprintf(text, sizeof text, "??Decode error: %-20.*s", static_cast<int>(n), s);
    sink.DecodeWarning(text);
  }
  DecodeData(s, n);
}

void LineDecoder::DecodeData(const char* s, std::size_t n) {
  // An empty quoted-printable line is content, a line break; in the other modes it carries
  // nothing.
  if (n == 0 && mode != kModeQuotedPrintable) return;
  switch (mode) {
    case kModeBase64: DecodeBase64(s, n); break;
    case kModeUU:
    case kModeXX:
    case kModeTable: DecodeUU(s, n, 0); break;
    case kModeBinHex: DecodeBinHex(s, n, 0); break;
    case kModeYenc: DecodeYenc(s, n); break;
    case kModeQuotedPrintable: DecodeQuotedPrintable(s, n); break;
    case kModeBinary:
      dataSeen = true;
      if (StartsWith(s, n, "..")) ++s, --n;
      for (std::size_t i = 0; i < n; ++i) Put(static_cast<unsigned char>(s[i]));
      break;
    default:
      SetError(0, -1);
      break;
  }
}

// Decodes one line of UU, XX or the custom table: a length code, then four characters for three
// bytes. A zero length moves on to waiting for "end". columnBase keeps error columns right when
// leading characters have been removed.
void LineDecoder::DecodeUU(const char* s, std::size_t n, int columnBase) {
  // A splitter's banner between the parts of a post stands inside the data.
  if (IsPartBanner(s, n)) return;
  if (StartsWith(s, n, "section ") || StartsWith(s, n, "sum -r/size ")) {
    state = kStateUUSuspended;
    suspended = true;
    return;
  }
  if (StartsWith(s, n, "end")) {
    if (HasCutHere(s, n)) {
      state = kStateCutHere;
      suspended = true;
    } else {
      FinishFile();
      CountFile();
      state = kStateIdle;
    }
    return;
  }
  if (StartsWith(s, n, "..")) {
    ++s;
    --n;
    ++columnBase;
  }
  dataSeen = true;
  unsigned length = table[static_cast<unsigned char>(s[0])];
  if (length > 63) {
    SetError(-4, columnBase + 1);
    length = 0;
  }
  // Characters needed for the announced bytes, rounded up: 45 bytes need 60, 1 byte needs 2.
  std::size_t announced = (length * 4 + 2) / 3;
  std::size_t available = n - 1;
  bool pad = false;
  // announced leaves out the length character, so equality already means that one is missing: 60
  // announced in a line of 60 leaves 59.
  if (announced >= n) {
    if (!shortLineSeen) {
      shortLineSeen = true;
      shortLine = lineNumber;
      shortColumn = static_cast<int>(n);
    }
    // Lines announcing fewer than 60 bytes are filled up with zeros; longer ones decode just what
    // is there.
    pad = announced < 80;
  }
  if (announced == 0) {
    state = kStateUUEnd;
    return;
  }
  std::size_t count = pad ? announced : (announced < available ? announced : available);
  // Each line decodes on its own: the padding makes its bits come out even.
  std::uint32_t acc = 0;
  int pending = 0;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned v = i < available ? table[static_cast<unsigned char>(s[1 + i])] : 0;
    if (v > 63) {
      SetError(-6, columnBase + static_cast<int>(i) + 2);
      state = kStateIdle;
      return;
    }
    acc = (acc << 6) | v;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      Put(static_cast<unsigned char>(acc >> pending));
    }
  }
}

// Bits carry over from line to line. The first line sets the length: a longer line is an error, a
// shorter one ends the file, and so does '='.
void LineDecoder::DecodeBase64(const char* s, std::size_t n) {
  if ((beginBase64Seen || ignoreBeginEnd) && ((n == 3 && std::memcmp(s, "end", 3) == 0) ||
                                              StartsWith(s, n, "end "))) {
    // The file stays open; the next line that is not empty continues it, so data split over
    // several sections joins up.
    state = kStateBase64Paused;
    suspended = true;
    return;
  }
  dataSeen = true;
  if (n > firstLineLength) {
    SetError(-1, -1);
    state = kStateIdle;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    unsigned v = table[static_cast<unsigned char>(s[i])];
    if (v < 64) {
      bits = (bits << 6) | v;
      bitCount += 6;
      if (bitCount >= 8) {
        bitCount -= 8;
        Put(static_cast<unsigned char>(bits >> bitCount));
      }
    } else if (v == 64) {
      FinishFile();
      CountFile();
      state = kStateIdle;
      return;
    } else {
      SetError(-6, static_cast<int>(i) + 1);
      state = kStateIdle;
      return;
    }
  }
  if (n < firstLineLength) {
    FinishFile();
    CountFile();
    state = kStateIdle;
  }
}

// Bits and a pending repeat carry over line ends. A ':' is accepted only after the data fork is
// complete.
void LineDecoder::DecodeBinHex(const char* s, std::size_t n, int columnBase) {
  dataSeen = true;
  for (std::size_t i = 0; i < n && result >= 0; ++i) {
    unsigned v = table[static_cast<unsigned char>(s[i])];
    if (v == 64) {
      if (state == kStateBinHexSkip) {
        FinishFile();
        CountFile();
        state = kStateIdle;
      } else {
        SetError(-8, columnBase + static_cast<int>(i) + 1);
      }
      return;
    }
    if (v > 64) {
      SetError(-6, columnBase + static_cast<int>(i) + 1);
      return;
    }
    // What follows the data fork is checked against the alphabet but not decoded or written.
    if (state == kStateBinHexSkip) continue;
    bits = (bits << 6) | v;
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      BinHexByte(static_cast<unsigned char>(bits >> bitCount));
    }
  }
}

// Undoes the run-length coding: 0x90 and a count repeat the byte before, and a count of 0 stands
// for a plain 0x90.
void LineDecoder::BinHexByte(unsigned char byte) {
  if (repeatPending) {
    repeatPending = false;
    if (byte == 0) {
      BinHexWrite(0x90);
      lastByte = 0x90;
    } else {
      // The count includes the copy already written: 41 90 04 writes one 41 and then three more.
      for (unsigned k = 1; k < byte && state != kStateBinHexSkip; ++k) BinHexWrite(lastByte);
    }
    return;
  }
  if (byte == 0x90) {
    repeatPending = true;
    return;
  }
  BinHexWrite(byte);
  lastByte = byte;
}

// Collects the header in the buffer first, then the data fork; remaining counts down the bytes of
// whichever is under way.
void LineDecoder::BinHexWrite(unsigned char byte) {
  if (state == kStateBinHexSkip || state == kStateIdle) return;
  buffer[used++] = byte;
  if (--remaining > 0) {
    // The header is not flushed, as it must be whole in the buffer when its fields are read, and
    // it is not part of the output.
    if (used >= limit && state != kStateBinHexHeader) Flush();
    return;
  }
  if (state == kStateBinHexHeader) {
    // name length, name, version, type, creator, flags, data length,
    // resource length, header CRC
    std::size_t nameLength = buffer[0];
    // If the first line was too short to show the name length, the peek in FirstLine took it as 0
    // and the header was cut at 22 bytes.
    if (used < nameLength + 22) {
      SetError(-8, -1);
      return;
    }
    // Skips the length byte, the name, version, type, creator and flags: 1 + name + 1 + 4 + 4 + 2.
    // The data length follows, high byte first.
    const unsigned char* p = buffer.get() + nameLength + 12;
    remaining = static_cast<std::int64_t>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                          std::uint32_t{p[2]} << 8 | p[3]);
    used = 0;
    crcFrom = 0;
    bufferCrc = 0;
    // An empty data fork has no byte that could end it, so the skipping starts at once.
    state = remaining > 0 ? kStateData : kStateBinHexSkip;
    return;
  }
  Flush();
  state = kStateBinHexSkip;
}

void LineDecoder::YencPartLine(const char* s, std::size_t n) {
  if (!StartsWithNoCase(s, n, "=ypart ")) {
    SetError(-11, -1);
    return;
  }
  char lowered[kMaxLine + 1];
  std::string_view line = LowerInto(s, n, lowered);
  std::int64_t begin = 0, end = 0;
  if (!KeywordNumber(line, " begin=", begin)) {
    SetError(-13, -1);
    return;
  }
  if (!KeywordNumber(line, " end=", end)) {
    SetError(-14, -1);
    return;
  }
  // Parts must follow without a gap: after a first part of 1000 bytes nextOffset is 1001, and the
  // next must say begin=1001. The end= value must be present but is not compared.
  if (begin != nextOffset) {
    SetError(-15, -1);
    return;
  }
  state = kStateData;
}

// n is at least 1, as DecodeData returns on empty lines. The line may run past limit before the
// flush, which the slack in the buffer allows for.
void LineDecoder::DecodeYenc(const char* s, std::size_t n) {
  if (s[0] == '=') {
    if (StartsWithNoCase(s, n, "=yend ")) {
      YencEnd(s, n);
      return;
    }
    if (StartsWith(s, n, "=ybegin") || StartsWith(s, n, "=ypart")) {
      SetError(-12, -1);
      return;
    }
  }
  // A stored body is already unstuffed: a leading ".." is two data bytes.
  dataSeen = true;
  bool dangling = false;
  auto in = reinterpret_cast<const unsigned char*>(s);
  std::size_t produced = YencDecodeLine(in, n, buffer.get() + used, dangling);
  used += produced;
  nextOffset += static_cast<std::int64_t>(produced);
  partBytes += static_cast<std::int64_t>(produced);
  if (used >= limit) Flush();
  if (dangling) SetError(-23, static_cast<int>(n));
}

// Returns how many characters were consumed. It stops early at a line that needs the full rules or
// when the state changes, and the rest has to go through DecodeLine.
std::size_t LineDecoder::DecodeYencLines(const char* text, std::size_t length) {
  std::size_t pos = 0;
  bool more = true;
  while (more && pos < length && mode == kModeYenc && state == kStateData && result >= 0) {
    // The first bytes of a file go alone, so that it is made as early as the data allows.
    const bool inPieces = length - pos >= kPiecesFrom && limit == kBufferSize && Workers();
    more = inPieces ? YencPieces(text, length, pos) : YencSerial(text, length, pos);
  }
  UpdateCrc();  // while the bytes are still in the cache
  return pos;
}

// Creates the threads and piece buffers on first use; null when no threads are available, and
// decoding then stays serial.
PieceWorkers* LineDecoder::Workers() {
  if (!workers && PieceWorkers::Available() > 0) {
    workers = std::make_unique<PieceWorkers>(PieceWorkers::Available());
    const unsigned count = workers->Threads() * kPiecesPerThread;
    for (unsigned i = 0; i < count; ++i)
      pieces.push_back({std::make_unique<unsigned char[]>(kPieceRoom + kSlack), {}, 0, false});
    pieceSizes = std::make_unique<std::atomic<std::size_t>[]>(count);
  }
  return workers.get();
}

// Updates the counters that DecodeYenc and its caller would have kept line by line, so both ways
// can be mixed within a part.
void LineDecoder::TakeYencRun(const YencRun& run) {
  nextOffset += static_cast<std::int64_t>(run.produced);
  partBytes += static_cast<std::int64_t>(run.produced);
  lineNumber += run.lines;
  dataSeen = dataSeen || run.data;
}

bool LineDecoder::YencSerial(const char* text, std::size_t length, std::size_t& pos) {
  const std::size_t room = used < limit ? limit - used : 0;
  const YencRun run = DecodeYencRun(text + pos, length - pos, buffer.get() + used, room, kMaxLine);
  used += run.produced;
  TakeYencRun(run);
  pos += run.consumed;
  if (used >= limit) Flush();
  return run.full;
}

// Decodes one stretch of text in parallel and merges the results in order, so that buffer,
// counters and CRCs end up as after a serial run.
bool LineDecoder::YencPieces(const char* text, std::size_t length, std::size_t& pos) {
  // Whole lines only, and no more text than the buffer holds past its flush
  // point (no line decodes to more bytes than it has characters).
  const char* base = text + pos;
  std::size_t span = std::min(length - pos, kRunText);
  const auto* last = static_cast<const char*>(memrchr(base, '\n', span));
  if (!last) return YencSerial(text, length, pos);
  span = static_cast<std::size_t>(last - base) + 1;
  const auto count = static_cast<unsigned>(pieces.size());
  std::vector<std::size_t> bounds(count + 1, span);
  bounds[0] = 0;
  for (unsigned i = 1; i < count; ++i) {
    const std::size_t from = std::max(bounds[i - 1], span * i / count);
    const auto* nl = static_cast<const char*>(std::memchr(base + from, '\n', span - from));
    // A cut moves to just after the next newline: with 1000 characters in 4 pieces the first cut
    // aims at 250, and a newline at 260 puts it at 261. A long line may leave a piece empty.
    bounds[i] = nl ? static_cast<std::size_t>(nl - base) + 1 : span;
  }
  // Earlier bytes must be in the registers before the pieces' CRCs are joined on, since the order
  // counts.
  UpdateCrc();
  unsigned char* const place = buffer.get() + used;
  for (unsigned i = 0; i < count; ++i) pieceSizes[i].store(kSizeUnknown, std::memory_order_relaxed);
  workers->Run(count, [&](unsigned i) {
    Piece& p = pieces[i];
    const std::size_t textLength = bounds[i + 1] - bounds[i];
    // The first piece's place is known, so it decodes there directly. The others decode aside
    // until the sizes before them are known.
    unsigned char* out = i == 0 ? place : p.out.get();
    p.run = DecodeYencRun(base + bounds[i], textLength, out, kPieceRoom, kMaxLine);
    p.crc = Crc32Block(0, out, p.run.produced);
    p.placed = i == 0;
    // The pieces after one that stopped short are not used.
    pieceSizes[i].store(p.run.consumed == textLength ? p.run.produced : kStoppedShort, std::memory_order_release);
    if (i == 0) return;
    std::size_t offset = 0;
    for (unsigned j = 0; j < i; ++j) {
      std::size_t size = kSizeUnknown;
      auto known = [&] { return (size = pieceSizes[j].load(std::memory_order_acquire)) != kSizeUnknown; };
      if (!PieceWorkers::SpinFor(known, kPlaceWait)) return;  // the thread holding it is held up
      if (size == kStoppedShort) {
        // Nothing is copied: the merge ends at the piece that stopped short and never reaches this
        // one.
        p.placed = true;
        return;
      }
      offset += size;
    }
    std::memcpy(place + offset, out, p.run.produced);
    p.placed = true;
  });
  // In order, as one run: each piece's CRC joins the registers whole.
  bool whole = true;
  for (unsigned i = 0; i < count && whole; ++i) {
    const Piece& p = pieces[i];
    const std::size_t n = p.run.produced;
    // The piece gave up waiting for an earlier size; by now used is exactly where it belongs.
    if (!p.placed) std::memcpy(buffer.get() + used, p.out.get(), n);
    if (n > 0) {
      used += n;
      crcA = p.crc ^ Crc32Zeros(crcA, n);
      bufferCrc = p.crc ^ Crc32Zeros(bufferCrc, n);
    }
    TakeYencRun(p.run);
    pos += p.run.consumed;
    whole = p.run.consumed == bounds[i + 1] - bounds[i];  // else a line for the full rules
  }
  // These bytes are already in both registers, and UpdateCrc must not count them again.
  crcFrom = used;
  if (used >= limit) Flush();
  return whole && !outputFailed;
}

// Checks the trailer against what was decoded: size, then part number, then CRC. A multi-part
// trailer must carry part= and pcrc32=; a single-part one must not have part= and may lack a CRC.
void LineDecoder::YencEnd(const char* s, std::size_t n) {
  char lowered[kMaxLine + 1];
  std::string_view line = LowerInto(s, n, lowered);
  std::int64_t size = 0;
  if (!KeywordNumber(line, " size=", size)) {
    SetError(-16, -1);
    return;
  }
  if (size != partBytes) {
    SetError(-17, -1);
    return;
  }
  std::int64_t part = 0;
  bool hasPart = KeywordNumber(line, " part=", part);
  std::string_view crcKeyword = currentPart == -1 ? " crc32=" : " pcrc32=";
  auto crcAt = line.find(crcKeyword);
  if (currentPart == -1) {
    if (hasPart) {
      SetError(-18, -1);
      return;
    }
  } else {
    if (!hasPart) {
      SetError(-20, -1);
      return;
    }
    if (part != currentPart) {
      SetError(-21, -1);
      return;
    }
    if (crcAt == std::string_view::npos) {
      SetError(-22, -1);
      return;
    }
  }
  if (crcAt != std::string_view::npos) {
    std::uint32_t value = 0;
    int digits = 0;
    for (std::size_t i = crcAt + crcKeyword.size(); i < line.size(); ++i, ++digits) {
      int d = HexDigit(static_cast<unsigned char>(line[i]));
      if (d < 0) break;
      // With more than eight digits the leading ones shift out: ffffffff12345678 counts as
      // 12345678.
      value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    std::uint32_t a = CrcA(), b = CrcB();
    // Accepts the CRC with either start value, complemented or not. A keyword without hex digits
    // is not compared.
    if (digits > 0 && value != a && value != b && value != ~a && value != ~b) {
      SetError(-19, -1);
      return;
    }
  }
  // The file is complete when the next offset lies just past its total: 2501 for 2500 bytes.
  // Otherwise it stays open for the next part.
  if (currentPart == -1 || nextOffset == totalSize + 1) {
    FinishFile();
    CountFile();
    state = kStateIdle;
  } else {
    state = kStateYencNextPart;
  }
}

// Decodes one line: "=41" becomes 'A', and a '=' without two hex digits after it is kept as it is.
// Trailing blanks go first, so a soft break followed by spaces is still recognised.
void LineDecoder::DecodeQuotedPrintable(const char* s, std::size_t n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
  if (n > 0) dataSeen = true;
  if (StartsWith(s, n, "..")) ++s, --n;
  bool soft = n > 0 && s[n - 1] == '=';
  if (soft) --n;
  for (std::size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '=') {
      int hi = i + 1 < n ? HexDigit(static_cast<unsigned char>(s[i + 1])) : -1;
      int lo = i + 2 < n ? HexDigit(static_cast<unsigned char>(s[i + 2])) : -1;
      if (hi >= 0 && lo >= 0) {
        Put(static_cast<unsigned char>(hi << 4 | lo));
        i += 2;
        continue;
      }
    }
    Put(c);
  }
  // A line ending in '=' joins the next one; the others end in CR LF.
  if (!soft) {
    Put('\r');
    Put('\n');
  }
}
