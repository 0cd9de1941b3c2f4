#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder/PieceWorkers.h"
#include "decoder/YencRun.h"

// The line decoder: turns one text line of encoded data into bytes for the
// current output file, in the current mode and state. One file may span
// many articles; all of this state carries over between them.

// Encodings, and the marks of parts that are not decoded.
enum DecodeMode : int {
  kModeNone = 0,
  kModeBase64 = 1,
  kModeUU = 2,
  kModeXX = 3,
  kModeBinary = 4,
  kModeBinHex = 5,
  kModeYenc = 6,
  kModeTable = 12,  // UU or XX with a custom alphabet
  kModeText = 20,
  kModeQuotedPrintable = 21,
  kModeApplefile = 22,
  kModeHtml = 23,
};

enum DecodeState : int {
  kStateIdle = 0,           // no file in progress
  kStateFirstLine = 1,      // the next non-empty line is the first data line
  kStateData = 2,           // inside encoded data
  kStateUUEnd = 13,         // the zero-length line was read; "end" must follow
  kStateCutHere = 14,       // "end" with a cut-here mark; waiting for its "begin"
  kStateUUSuspended = 16,   // waiting for a line that looks like UU data
  kStateBase64Paused = 23,  // "end" after begin-base64; the next non-empty line continues
  kStateYencPart = 41,      // "=ypart" must follow
  kStateYencNextPart = 43,  // the next article continues with "=ybegin"
  kStateBinHexHeader = 52,
  kStateBinHexSkip = 54,    // data fork complete; skip to the closing ':'
};

// Where the decoded bytes go (the output-file layer).
class DecodeSink {
public:
  virtual ~DecodeSink() = default;
  // The first call of a file decides its name and creates it. `crc` is the
  // CRC-32 register of the bytes started at 0 (Crc32Block(0, data, count)),
  // computed once by the decoder. `data` stays untouched until the next
  // WriteOutput or CloseOutput returns, so the sink may still be writing it
  // meanwhile. Non-zero: the output failed (this block or an earlier one).
  virtual int WriteOutput(const unsigned char* data, std::size_t count, std::uint32_t crc) = 0;
  // The size the current file will have when whole, as its data announces
  // it (a hint: it may be wrong).
  virtual void ExpectedSize(std::int64_t) {}
  // Closes the current file if one is open. Non-zero: the close failed.
  virtual int CloseOutput() = 0;
  // A warning for the user; the sink drops it in quiet jobs.
  virtual void DecodeWarning(const std::string& text) = 0;
};

class LineDecoder {
public:
  static constexpr std::size_t kMaxLine = 259;
  // The first flush of a file happens at this many bytes, so the file is
  // created as early as the data allows; afterwards bytes are handed on in
  // large blocks.
  static constexpr std::size_t kFirstFlush = 512;
  static constexpr std::size_t kBufferSize = 1024 * 1024;
  // Runs of yEnc data at least this long are decoded in pieces side by side,
  // at most kRunText of text at a time; the buffer holds that much past its
  // flush point, so each piece puts its bytes straight in their place.
  static constexpr std::size_t kPiecesFrom = 128 * 1024;
  static constexpr std::size_t kRunText = 1024 * 1024;

  explicit LineDecoder(DecodeSink& sink);
  LineDecoder(const LineDecoder&) = delete;
  LineDecoder& operator=(const LineDecoder&) = delete;

  // Starts a stream afresh: the given mode (0 for automatic), state 0,
  // result 0, nothing buffered.
  void Reset(int forcedMode);

  // One line, without its line end, at most kMaxLine characters. The caller
  // then looks at result, suspended and outputFailed.
  void DecodeLine(const char* line, std::size_t length);

  // Inside yEnc data (mode 6, state 2): decodes whole lines of `text` (each
  // ended by LF) as DecodeLine would, counting lineNumber, and stops before
  // the first line that needs the full rules (a "=y" keyword line, a lone blank or a
  // short "--" line), at an error, or at a line without its LF. `text` must
  // be readable 32 bytes past `length`. Returns the bytes taken.
  std::size_t DecodeYencLines(const char* text, std::size_t length);

  // Records the first error only: result, line and column (when >= 0).
  void SetError(int code, int column);
  // Writes out the buffer and closes the file; a short UU/XX line seen in it
  // records error -5.
  void FinishFile();
  // Increments the count of finished files unless an error is recorded.
  void CountFile() {
    if (result >= 0) ++result;
  }
  // Every character of the line is a data character of the current table.
  bool InAlphabet(const char* s, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i)
      if (table[static_cast<unsigned char>(s[i])] >= 64) return false;
    return true;
  }
  // Loads the decode table of a mode; an unknown mode is a Warning panic.
  void BuildTable(int mode);
  // Stores a custom alphabet for mode 12; false when a character repeats.
  bool SetCustomAlphabet(const char* alphabet64);
  // A new file begins (state 1 follows): a file still in progress is
  // finished first. `started` marks data as begun (yEnc starts in state 2).
  void BeginFile(bool started = false);
  // Starts the data of a yEnc part: CRCs and the part's byte count restart.
  void StartYencPart();
  // The CRCs of the current yEnc part so far: A from 0xFFFFFFFF, B from 0.
  std::uint32_t CrcA();
  std::uint32_t CrcB();

  bool FileInProgress() const { return fileActive || used > 0; }

  static const char* ErrorText(int code);

  // The state the job layer reads and sets (see the detection rules).
  int mode = kModeNone;
  int state = kStateIdle;
  int result = 0;
  long lineNumber = 0;
  long errorLine = -1;
  int errorColumn = -1;
  bool shortLineSeen = false;
  bool dataSeen = false;
  bool suspended = false;
  bool outputFailed = false;
  bool automatic = false;       // the job detects the encoding
  bool ignoreBeginEnd = false;  // the job ignores begin/end lines
  bool beginBase64Seen = false;
  // yEnc
  int currentPart = -1;
  std::int64_t nextOffset = 1;
  std::int64_t partBytes = 0;
  std::int64_t totalSize = 0;

private:
  void Put(unsigned char byte) {
    buffer[used++] = byte;
    if (used >= limit) Flush();
  }
  void Flush();
  void DecodeData(const char* s, std::size_t n);
  void DecodeUU(const char* s, std::size_t n, int columnBase);
  void DecodeBase64(const char* s, std::size_t n);
  void DecodeBinHex(const char* s, std::size_t n, int columnBase);
  void BinHexByte(unsigned char byte);
  void BinHexWrite(unsigned char byte);
  void DecodeYenc(const char* s, std::size_t n);
  void YencEnd(const char* s, std::size_t n);
  void YencPartLine(const char* s, std::size_t n);
  void DecodeQuotedPrintable(const char* s, std::size_t n);
  void FirstLine(const char* s, std::size_t n);
  void UpdateCrc();
  PieceWorkers* Workers();
  void TakeYencRun(const YencRun& run);
  // A run of lines from pos on, into the buffer; true when it stopped only
  // because the buffer was full.
  bool YencSerial(const char* text, std::size_t length, std::size_t& pos);
  // The same over whole lines in pieces on the workers.
  bool YencPieces(const char* text, std::size_t length, std::size_t& pos);

  DecodeSink& sink;
  std::uint8_t table[256];
  char customAlphabet[64] = {};
  std::unique_ptr<unsigned char[]> buffer;
  std::unique_ptr<unsigned char[]> spare;  // the block the sink may still be writing
  std::size_t used = 0;
  std::size_t limit = kFirstFlush;
  bool fileActive = false;  // a file has begun and is not finished
  bool fileOpened = false;  // its first bytes went to the sink
  std::uint32_t bits = 0;
  int bitCount = 0;
  std::size_t firstLineLength = 0;
  long shortLine = -1;
  int shortColumn = -1;
  // BinHex
  std::int64_t remaining = 0;
  unsigned char lastByte = 0;
  bool repeatPending = false;
  // CRC: bytes of the buffer from crcFrom on are not yet in crcA nor in
  // bufferCrc (the register over the buffer started at 0).
  std::uint32_t crcA = 0xFFFFFFFFu;
  std::uint32_t bufferCrc = 0;
  std::size_t crcFrom = 0;
  // Pieces of a run decoded side by side: the first straight into the
  // buffer, the others into their own room and then after it in order, once
  // the sizes before them are known (by the caller when they are slow to come).
  struct Piece {
    std::unique_ptr<unsigned char[]> out;
    YencRun run;
    std::uint32_t crc;
    bool placed;  // its bytes are in the buffer, or need not be
  };
  std::unique_ptr<PieceWorkers> workers;
  std::vector<Piece> pieces;
  std::unique_ptr<std::atomic<std::size_t>[]> pieceSizes;
};
