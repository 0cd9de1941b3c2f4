/*
 * Turns the text of a composed post or e-mail into numbered .OUT files and hands each to the
 * outbox. WritePostFile splits headers from body, lets ScanHeaders fill the outbox entry, and
 * settles in a BodyPlan how text, signature and attachment travel. EmitBody runs over that plan
 * first into a CountingSink, for the Lines header, and then into a FileSink. A yEnc attachment
 * leaves this path early for WriteYencParts, which builds one article per part in memory. Both
 * paths write through WriteFileAndRename and end in HandOver, so an article is on disk before the
 * outbox hears of it.
 */
#include "compose/PostFile.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "compose/AttachmentEncoding.h"
#include "compose/AttachmentName.h"
#include "compose/EncodedWords.h"
#include "compose/FlowedText.h"
#include "compose/HeaderFolding.h"
#include "compose/TextLines.h"
#include "compose/YencEncoding.h"
#include "articles/CancelMessage.h"
#include "decoder/Crc32.h"
#include "foundation/Confirmations.h"
#include "foundation/FileIO.h"

namespace {

constexpr std::size_t kMaxBodyLine = 998;  // octets a line may carry on the wire
constexpr const char* kNotice = "    [ E-Mailed and Posted ]";
constexpr int kSignatureNote = 0x1006B;
constexpr std::size_t kSummaryLimit = 255;

bool StartsNoCase(std::string_view line, std::string_view name) {
  return line.size() >= name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0;
}

// At most 255 bytes, not splitting a character.
std::string Summary(std::string_view value) {
  if (value.size() <= kSummaryLimit) return std::string(value);
  // value[n] is the first byte cut off. If it continues a UTF-8 character, the cut moves back to
  // that character's lead byte: with a two-byte character at 254 and 255, n drops to 254 and the
  // whole character goes.
  std::size_t n = kSummaryLimit;
  while (n && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
  return std::string(value.substr(0, n));
}

// Skips blanks and tabs after the first colon; a line without a colon gives an empty string.
std::string ValueAfterName(std::string_view line) {
  std::size_t at = line.find(':');
  if (at == std::string_view::npos) return std::string();
  ++at;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return std::string(line.substr(at));
}

// The limit excludes the line end: 998 octets still pass, 999 do not.
bool HasLongLine(const std::vector<std::string>& lines) {
  for (const auto& l : lines)
    if (l.size() > kMaxBodyLine) return true;
  return false;
}

bool HasEightBit(const std::vector<std::string>& lines) {
  for (const auto& l : lines)
    if (!IsAscii(l)) return true;
  return false;
}

// Where body lines go: counted and checked first, then written.
class LineSink {
public:
  virtual ~LineSink() = default;
  virtual bool Line(std::string_view line) = 0;
};

// Counts lines the way FileSink would write them, so the Lines header can be known before the file
// is created. An empty boundary switches the prefix comparison off.
class CountingSink : public LineSink {
public:
  explicit CountingSink(std::string boundaryLine) : boundary(std::move(boundaryLine)) {}
  bool Line(std::string_view line) override {
    ++count;
    if (!boundary.empty() && line.substr(0, boundary.size()) == boundary) collision = true;
    return true;
  }
  std::string boundary;
  std::uint32_t count = 0;
  bool collision = false;
};

class FileSink : public LineSink {
public:
  explicit FileSink(CFileIO& file) : file(file) {}
  bool Line(std::string_view line) override {
    // CFileIO returns 0 for success while a sink returns true, hence the comparisons. Each line
    // gets its CRLF here, so callers pass lines without one.
    return file.Write(line.data(), line.size()) == 0 && file.Write("\r\n", 2) == 0;
  }
  CFileIO& file;
};

// The attachment as the body carries it.
struct AttachPlan {
  bool present = false;
  bool mimePart = false;       // a part of a multipart body
  bool base64 = false;         // Base 64 (in a MIME part)
  bool textLines = false;      // plain text lines
  bool textEightBit = false;
  LineEncoding encoding = LineEncoding::Uu;
  std::string name;
};

struct BodyPlan {
  std::vector<std::string> text;  // body, notice and (for MIME) signature
  std::vector<std::string> signature;  // written after the attachment when not MIME
  bool multipart = false;
  bool textPart = false;
  bool textEightBit = false;
  bool textBase64 = false;  // a line too long for the wire
  bool flowed = false;
  std::string boundary;  // parameter, without "--"
  AttachPlan attach;
};

// Emits the attachment's lines; false when the file cannot be read.
bool EmitAttachment(const PostFileRequest& request, const AttachPlan& plan, LineSink& sink, CFileIO* shown) {
  // The parameter shown serves just as a switch: messages come from the input file itself. The
  // counting pass hands in null, so a missing attachment is reported once, when the file is
  // written.
  CFileIO in;
  if (in.Open(request.attachment.path, ReadShared)) {
    if (shown) in.ShowError("Unable to open attachment");
    return false;
  }
  if (plan.textLines) {
    std::string data;
    const std::int64_t size = in.GetSize();
    data.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    if (size > 0 && in.Read(data.data(), data.size())) {
      if (shown) in.ShowError("Unable to open attachment");
      return false;
    }
    for (const std::string& line : SplitLines(data))
      if (!sink.Line(line)) return false;
    // In a multipart body the line break before a boundary belongs to the boundary. An attachment
    // that ends in a newline needs this extra empty line to keep its own.
    if (plan.mimePart && !data.empty() && data.back() == '\n') sink.Line("");
    return true;
  }
  // UU and XX data is framed by "begin" and "end" lines that carry the file name. Base 64 has no
  // such frame and depends on the part headers for the name.
  if (!plan.base64) {
    sink.Line("begin 644 " + plan.name);
  }
  // For Base 64 the chunk size has to be a multiple of three, or padding would appear in the
  // middle of the data. Just the last chunk may be shorter.
  unsigned char chunk[kBytesPerEncodedLine];
  for (std::int64_t left = in.GetSize(); left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof chunk));
    if (in.Read(chunk, n)) {
      if (shown) in.ShowError("Unable to open attachment");
      return false;
    }
    if (!sink.Line(EncodeLine(plan.encoding, chunk, n))) return false;
    left -= static_cast<std::int64_t>(n);
  }
  if (!plan.base64) {
    // A line of length zero, written as the encoded character for 0, marks the end of UU and XX
    // data before "end".
    sink.Line(std::string(1, EncodedChar(plan.encoding, 0)));
    sink.Line("end");
  }
  return true;
}

const char* Charset(bool eightBit) { return eightBit ? "UTF-8" : "us-ascii"; }

// The header lines of a text/plain body.
std::vector<std::string> TextHeaders(bool eightBit, bool flowed, bool base64) {
  // Base 64 takes precedence over 8bit for the transfer encoding, but the charset still follows
  // the text, so encoded UTF-8 is declared as UTF-8.
  return {"MIME-Version: 1.0",
          std::string("Content-Type: text/plain; charset=") + Charset(eightBit) + (flowed ? "; format=flowed" : ""),
          std::string("Content-Transfer-Encoding: ") + (base64 ? "base64" : eightBit ? "8bit" : "7bit")};
}

// Text lines as they stand, or in Base 64 when one is too long for the wire.
bool EmitTextLines(const std::vector<std::string>& lines, bool base64, LineSink& sink) {
  if (base64) {
    // The line ends are joined in before encoding, so they travel inside the Base 64 data. The
    // encoded lines therefore bear no relation to the text lines, and the sink counts the encoded
    // ones.
    std::string joined;
    for (const auto& l : lines) joined += l + "\r\n";
    for (std::size_t at = 0; at < joined.size(); at += kBytesPerEncodedLine) {
      const std::size_t n = std::min(kBytesPerEncodedLine, joined.size() - at);
      if (!sink.Line(EncodeLine(LineEncoding::Base64, reinterpret_cast<const unsigned char*>(joined.data()) + at, n)))
        return false;
    }
    return true;
  }
  for (const auto& l : lines)
    if (!sink.Line(l)) return false;
  return true;
}

// The body, from the line after the header block to the end.
bool EmitBody(const PostFileRequest& request, const BodyPlan& plan, LineSink& sink, CFileIO* shown) {
  const std::string delimiter = "--" + plan.boundary;
  auto textLines = [&]() { return EmitTextLines(plan.text, plan.textBase64, sink); };
  if (!plan.multipart) {
    if (!textLines()) return false;
    if (plan.attach.present && !EmitAttachment(request, plan.attach, sink, shown)) return false;
    for (const auto& l : plan.signature)
      if (!sink.Line(l)) return false;
    return true;
  }
  sink.Line("This is a multi-part message in MIME format.");
  sink.Line("");
  if (plan.textPart) {
    sink.Line(delimiter);
    sink.Line(std::string("Content-Type: text/plain; charset=") + Charset(plan.textEightBit) +
              (plan.flowed ? "; format=flowed" : ""));
    sink.Line(std::string("Content-Transfer-Encoding: ") +
              (plan.textBase64 ? "base64" : plan.textEightBit ? "8bit" : "7bit"));
    sink.Line("");
    if (!textLines()) return false;
    // The line break before a boundary belongs to it: the text keeps its last one.
    if (!plan.textBase64) sink.Line("");
  }
  if (plan.attach.present) {
    sink.Line(delimiter);
    const std::string& name = plan.attach.name;
    // A text attachment that fits the wire stays readable as text/plain. Other attachments go as
    // octet-stream with the transfer name of their encoding.
    if (plan.attach.textLines) {
      sink.Line(std::string("Content-Type: text/plain; charset=") + Charset(plan.attach.textEightBit) +
                "; name=\"" + name + "\"");
      sink.Line(std::string("Content-Transfer-Encoding: ") + (plan.attach.textEightBit ? "8bit" : "7bit"));
    } else {
      sink.Line("Content-Type: application/octet-stream; name=\"" + name + "\"");
      sink.Line(std::string("Content-Transfer-Encoding: ") + TransferName(plan.attach.encoding));
    }
    sink.Line("Content-Disposition: inline; filename=\"" + name + "\"");
    sink.Line("");
    if (!EmitAttachment(request, plan.attach, sink, shown)) return false;
  }
  return sink.Line(delimiter + "--");
}

// Reads the signature file's lines; false (shown) when it cannot be opened.
bool ReadSignature(const std::string& path, std::vector<std::string>& lines) {
  CFileIO in;
  if (in.Open(path, ReadShared)) {
    in.ShowError("Unable to open signature file");
    return false;
  }
  std::string data(static_cast<std::size_t>(std::max<std::int64_t>(in.GetSize(), 0)), '\0');
  if (!data.empty() && in.Read(data.data(), data.size())) {
    in.ShowError("Unable to open signature file");
    return false;
  }
  lines = SplitLines(data);
  return true;
}

// Scans a text attachment: plain lines when every line fits the wire and
// it holds no NUL or bare CR; else it goes as Base 64.
bool TextAttachmentFits(const std::string& path, bool& eightBit) {
  CFileIO in;
  eightBit = false;
  if (in.Open(path, ReadShared)) return true;  // reported when it is written
  std::size_t lineLength = 0;
  unsigned char block[8192];
  // previous and lineLength live outside the block loop, so a CR LF pair or a long line that spans
  // two blocks is judged correctly.
  unsigned char previous = 0;
  for (std::int64_t left = in.GetSize(); left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof block));
    // As with a failed open, a read error counts as fitting, because EmitAttachment meets and
    // reports it later.
    if (in.Read(block, n)) return true;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char c = block[i];
      if (c == '\n') {
        lineLength = 0;
      } else {
        if (c == 0 || (previous == '\r')) return false;
        if (c != '\r' && ++lineLength > kMaxBodyLine) return false;
        if (c >= 0x80) eightBit = true;
      }
      previous = c;
    }
    left -= static_cast<std::int64_t>(n);
  }
  // A CR as the very last byte has no newline after it and counts as bare.
  return previous != '\r';
}

std::string NumberedPath(const PostFileRequest& request, long number, const char* extension) {
  return MakeNumberedFileName(request.filesDirectory, number, extension, 'F');
}

// Writes header lines, the empty line and the body to F<N>.TMP, then
// renames it to F<N>.OUT. Returns the size, or -1 (shown).
std::int64_t WriteFileAndRename(const PostFileRequest& request, long number,
                                const std::function<bool(CFileIO&)>& write, std::string& error) {
  // The article is built under the TMP name, so an OUT file does not appear until its content is
  // complete. An existing OUT file stays in place until the new one has been written and closed.
  const std::string temp = NumberedPath(request, number, "TMP");
  const std::string out = NumberedPath(request, number, "OUT");
  CFileIO file;
  if (file.Open(temp, CreateWrite)) {
    file.ShowError();
    error = "cannot create " + temp;
    return -1;
  }
  if (!write(file)) {
    if (file.HasError()) file.ShowError();
    file.Close();
    DeleteFileIfPresent(temp);
    // The callback may have set a more exact reason, which is kept.
    if (error.empty()) error = "cannot write " + temp;
    return -1;
  }
  // A failing close counts as a failed write, since buffered data may not reach the disk until
  // then.
  if (file.Close()) {
    file.ShowError();
    DeleteFileIfPresent(temp);
    error = "cannot write " + temp;
    return -1;
  }
  DeleteFileIfPresent(out);
  if (::rename(LocalPath(temp).c_str(), LocalPath(out).c_str()) != 0) {
    error = "cannot rename " + temp;
    return -1;
  }
  return FileSize(out);
}

struct HeaderScan {
  std::vector<std::string> lines;  // as they go out (encoded, folded)
  bool hasMime = false;            // the text declares its own MIME structure
};

// The editor's header lines: typed Lines and NNTP-Posting-Host lines left
// out, the summary strings and flags taken.
HeaderScan ScanHeaders(const std::vector<std::string>& headers, OutboxEntry& entry, const std::string& windowId,
                       bool& hasMessageId) {
  HeaderScan scan;
  bool skipping = false;
  bool subjectSet = false, destinationSet = false;
  hasMessageId = false;
  // Tests the 31 bits below the top one. When one is set the item goes to a server, and its To
  // line is not used as the destination string.
  const bool hasServers = (entry.destinations & 0x7FFFFFFFu) != 0;
  for (const std::string& line : headers) {
    const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (continuation) {
      // A continuation line shares the fate of the line it belongs to: after a dropped Lines
      // header it is dropped too. One with no header line before it is discarded.
      if (!skipping && !scan.lines.empty()) scan.lines.push_back(line);
      continue;
    }
    skipping = StartsNoCase(line, "lines:") || StartsNoCase(line, "nntp-posting-host:");
    if (skipping) continue;
    if (StartsNoCase(line, "bcc: ") || StartsNoCase(line, "cc: ")) entry.flags |= kPostHasEmail;
    if (StartsNoCase(line, "content-type:") || StartsNoCase(line, "mime-version:")) scan.hasMime = true;
    if (StartsNoCase(line, "message-id: ") && !hasMessageId) {
      // The first Message-ID, Subject and destination line win; later ones still go out but do not
      // change the entry. The strings are taken from the line before encoding and folding, and
      // leave out continuation lines.
      entry.messageId = Summary(ValueAfterName(line));
      hasMessageId = true;
    }
    if (StartsNoCase(line, "newsgroups: ")) {
      entry.flags |= kPostHasNewsgroups;
      if (!destinationSet) entry.destination = Summary(ValueAfterName(line)), destinationSet = true;
    }
    if (StartsNoCase(line, "subject: ") && !subjectSet) {
      entry.subject = Summary(ValueAfterName(line));
      subjectSet = true;
    }
    if (StartsNoCase(line, "to: ")) {
      entry.flags |= kPostHasEmail;
      if (!destinationSet && !hasServers) entry.destination = Summary(ValueAfterName(line)), destinationSet = true;
    }
    for (std::string& folded : FoldHeaderLine(EncodeHeaderLine(line))) scan.lines.push_back(std::move(folded));
  }
  // The window's id goes into the entry without adding a header line. hasMessageId tells the yEnc
  // code whether there is a typed line to rewrite for each part.
  if (!hasMessageId) entry.messageId = windowId;
  return scan;
}

// Changes the first Subject line, or adds one at the end when there is none, so each part of a
// split post carries its own subject.
void ReplaceSubjectLine(std::vector<std::string>& headers, const std::string& subject) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (!StartsNoCase(headers[i], "subject:")) continue;
    headers[i] = "Subject: " + subject;
    // Its continuation lines go with it.
    while (i + 1 < headers.size() && !headers[i + 1].empty() && (headers[i + 1][0] == ' ' || headers[i + 1][0] == '\t'))
      headers.erase(headers.begin() + static_cast<long>(i) + 1);
    return;
  }
  headers.push_back("Subject: " + subject);
}

// Does nothing when there is no Message-ID line; the part's id then reaches the article through
// the entry alone.
void ReplaceMessageIdLine(std::vector<std::string>& headers, const std::string& id) {
  for (auto& h : headers)
    if (StartsNoCase(h, "message-id:")) {
      h = "Message-ID: " + id;
      return;
    }
}

// Puts the part number before the last '@' so the ids of a split post differ: "<abc@host>" as part
// 2 of 5 becomes "<abc.2of5@host>". An id without '@' comes back unchanged.
std::string PartId(const std::string& id, std::uint32_t part, std::uint32_t total) {
  const std::size_t at = id.rfind('@');
  char tag[48];
  std::snprintf(tag, sizeof tag, ".%uof%u", part, total);
  if (at == std::string::npos) return id;
  return id.substr(0, at) + tag + id.substr(at);
}

// A written post file into the result and the outbox: a new item, or the
// edited one replaced. False (with the reason) when the outbox refused it.
bool HandOver(const PostFileRequest& request, long number, const OutboxEntry& entry, PostOutbox* outbox, bool sendNow,
              PostFileResult& result) {
  result.paths.push_back(NumberedPath(request, number, "OUT"));
  result.entries.push_back(entry);
  if (!outbox) return true;
  const std::uint32_t itemId = entry.id ? (outbox->ReplaceItem(entry, sendNow) ? entry.id : 0) : outbox->AddItem(entry);
  if (!itemId) {
    result.error = "the outbox did not take " + result.paths.back();
    return false;
  }
  result.itemIds.push_back(itemId);
  return true;
}

// "IHAVE <id>", the header lines, the generated Lines line, the MIME lines
// and the empty line that ends the head.
bool WriteHead(CFileIO& f, const std::string& id, const std::vector<std::string>& headers, bool linesHeader,
               std::uint32_t lines, const std::vector<std::string>& mime) {
  if (f.WriteLine("IHAVE " + id)) return false;
  for (const auto& h : headers)
    if (f.WriteLine(h)) return false;
  if (linesHeader && f.WriteLine("Lines: " + std::to_string(lines))) return false;
  for (const auto& h : mime)
    if (f.WriteLine(h)) return false;
  return f.WriteLine("") == 0;
}

// One part's head: the post's headers with the part's subject and id, read
// into the part's outbox entry.
struct PartHead {
  std::vector<std::string> headers;
  OutboxEntry entry;
  HeaderScan scan;
};
PartHead HeadOfPart(const PostFileRequest& request, const std::vector<std::string>& headerLines,
                    const std::string& subject, const std::string& id, bool hasId) {
  PartHead head{headerLines, request.entry, {}};
  ReplaceSubjectLine(head.headers, subject);
  if (hasId) ReplaceMessageIdLine(head.headers, id);
  bool ignored = false;
  // Scans again after the replacements, so the part's entry gets its own subject and id. Without a
  // typed Message-ID line the scan falls back to the id passed in, which gives the same result.
  head.scan = ScanHeaders(head.headers, head.entry, id, ignored);
  return head;
}

// The text of a multi-part post as an article of its own, part 0 of n:
// written under the window's file number; false (with the reason) on failure.
bool WriteTextPart(const PostFileRequest& request, const std::vector<std::string>& headerLines,
                   const std::vector<std::string>& textLines, bool flowed, const std::string& subject,
                   const std::string& id, bool hasId, PostOutbox* outbox, bool sendNow, PostFileResult& result) {
  // The entry keeps the request's id, so when an outbox item is edited this text article is the
  // one that takes its place.
  PartHead head = HeadOfPart(request, headerLines, subject, id, hasId);
  OutboxEntry& entry = head.entry;
  const HeaderScan& scan = head.scan;
  std::vector<std::string> mime;
  const bool eightBit = HasEightBit(textLines);
  // Text that declares its own MIME structure is neither encoded nor given further MIME headers,
  // as these would contradict its own.
  const bool base64 = !scan.hasMime && HasLongLine(textLines);
  if (!scan.hasMime && (eightBit || flowed || base64)) mime = TextHeaders(eightBit, flowed, base64);
  CountingSink counter("");
  // The counting run comes first because the Lines header stands above the body; both runs use the
  // same base64 choice.
  EmitTextLines(textLines, base64, counter);
  const std::int64_t bytes = WriteFileAndRename(request, request.fileNumber, [&](CFileIO& f) {
    if (!WriteHead(f, entry.messageId, scan.lines, request.linesHeader, counter.count, mime)) return false;
    FileSink sink(f);
    return EmitTextLines(textLines, base64, sink);
  }, result.error);
  if (bytes < 0) return false;
  entry.fileNumber = static_cast<std::uint32_t>(request.fileNumber);
  entry.lines = counter.count;
  entry.bytes = static_cast<std::uint32_t>(bytes);
  return HandOver(request, request.fileNumber, entry, outbox, sendNow, result);
}

// Each part is written and handed over before the next is read. A failure midway returns with ok
// unset, and the articles already handed over stay in the outbox and in the result.
PostFileResult WriteYencParts(const PostFileRequest& request, const std::vector<std::string>& headerLines,
                              const std::vector<std::string>& textLines, bool flowed, PostOutbox* outbox,
                              bool sendNow) {
  PostFileResult result;
  CFileIO in;
  if (in.Open(request.attachment.path, ReadShared)) {
    in.ShowError("Unable to open attachment");
    result.error = "cannot read " + request.attachment.path;
    return result;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int64_t>(in.GetSize(), 0));
  const std::uint64_t partSize = request.yencPartSize ? request.yencPartSize : kDefaultYencPartSize;
  // Rounds up: 1,000,000 bytes in parts of 400,000 give (1,000,000 + 399,999) / 400,000 = 3 parts.
  // An empty file still makes one article.
  const std::uint32_t total = static_cast<std::uint32_t>(size ? (size + partSize - 1) / partSize : 1);
  const std::string name(BaseName(request.attachment.path));
  OutboxEntry first = request.entry;
  bool hasId = false;
  // This scan just reads the subject and id that the parts' own are derived from; its header lines
  // are not used.
  ScanHeaders(headerLines, first, request.messageId, hasId);
  const std::string baseSubject = first.subject;
  const std::string baseId = first.messageId;
  // Pads part and total to the same width, at least two digits, so subjects sort in part order: "
  // (03/12)", or " (003/120)" with 120 parts.
  const int digits = total >= 1000 ? 4 : total >= 100 ? 3 : 2;
  // Where the text goes: in the first part, as a part 0 of its own, or not
  // at all. A post of one part keeps it.
  const TextPartMode textMode = total > 1 ? request.textPartMode : TextPartMode::InFirstPart;
  const bool textAlone = textMode == TextPartMode::AsPartZero && !textLines.empty();
  if (textAlone) {
    char indicator[32];
    std::snprintf(indicator, sizeof indicator, " (%0*u/%0*u)", digits, 0u, digits, total);
    const std::string subject = (baseSubject.empty() ? name : baseSubject + " - " + name) + indicator;
    if (!WriteTextPart(request, headerLines, textLines, flowed, subject, PartId(baseId, 0, total), hasId, outbox,
                       sendNow, result))
      return result;
  }
  // The file's CRC runs on across the parts and is inverted only when printed. Inverting it
  // earlier would spoil the value the next part continues from.
  std::uint32_t fileCrc = 0xFFFFFFFFu;
  std::vector<unsigned char> data;
  for (std::uint32_t part = 1; part <= total; ++part) {
    // In the 1,000,000 byte example, part 3 begins at offset 800,000 and takes the remaining
    // 200,000 bytes. An empty file gives n = 0 and skips the read.
    const std::uint64_t begin = (part - 1) * partSize;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(partSize, size - std::min(size, begin)));
    data.resize(n);
    if (n && in.Read(data.data(), n)) {
      in.ShowError("Unable to open attachment");
      result.error = "cannot read " + request.attachment.path;
      return result;
    }
    fileCrc = Crc32Block(fileCrc, data.data(), n);
    // A part's own CRC starts afresh and is inverted at once, since nothing continues from it.
    const std::uint32_t partCrc = ~Crc32Block(0xFFFFFFFFu, data.data(), n);
    char indicator[32];
    std::snprintf(indicator, sizeof indicator, " (%0*u/%0*u)", digits, part, digits, total);
    const std::string subject = (baseSubject.empty() ? name : baseSubject + " - " + name) + indicator;
    const std::string id = total > 1 ? PartId(baseId, part, total) : baseId;
    PartHead head = HeadOfPart(request, headerLines, subject, id, hasId);
    OutboxEntry& entry = head.entry;
    const HeaderScan& scan = head.scan;
    // The body: the text in the first part, then the yEnc lines.
    std::string body;
    std::uint32_t lines = 0;
    if (part == 1 && textMode == TextPartMode::InFirstPart)
      for (const auto& l : textLines) body += l + "\r\n", ++lines;
    char line[256];
    if (total > 1)
      std::snprintf(line, sizeof line, "=ybegin part=%u total=%u line=%d size=%llu name=", part, total, kYencLineLength,
                    static_cast<unsigned long long>(size));
    else
      std::snprintf(line, sizeof line, "=ybegin line=%d size=%llu name=", kYencLineLength,
                    static_cast<unsigned long long>(size));
    // The name is appended outside the fixed buffer, so a long file name is not cut off. It has to
    // come last on the line, as yEnc reads it to the line's end.
    body += line + name + "\r\n";
    ++lines;
    if (total > 1) {
      // yEnc positions count from 1 and include the end: offset 800,000 with 200,000 bytes gives
      // begin=800001 end=1000000.
      std::snprintf(line, sizeof line, "=ypart begin=%llu end=%llu\r\n", static_cast<unsigned long long>(begin + 1),
                    static_cast<unsigned long long>(begin + n));
      body += line;
      ++lines;
    }
    const std::size_t before = body.size();
    YencEncodeLines(data.data(), n, kYencLineLength, body);
    // Counts newlines from where the encoded data starts. yEnc escapes newline bytes in the data,
    // so each one found here is a line end.
    lines += static_cast<std::uint32_t>(std::count(body.begin() + static_cast<long>(before), body.end(), '\n'));
    if (total > 1)
      std::snprintf(line, sizeof line, "=yend size=%zu part=%u pcrc32=%08x", n, part, partCrc);
    else
      std::snprintf(line, sizeof line, "=yend size=%zu", n);
    body += line;
    // The CRC of the whole file is complete only after the last part has been read, so just that
    // part carries it.
    if (part == total) {
      std::snprintf(line, sizeof line, " crc32=%08x", ~fileCrc);
      body += line;
    }
    body += "\r\n";
    ++lines;
    // The first article written takes the window's number; the others new ones.
    const bool first = part == 1 && !textAlone;
    // Without an allocator the numbers follow the window's. From 100, part 2 gets 100 + 2 - 1 =
    // 101 when part 1 took 100; with a separate text article at 100, part 1 gets 101.
    const long number = first ? request.fileNumber
                              : (request.allocateFileNumber ? request.allocateFileNumber()
                                                            : request.fileNumber + part - (textAlone ? 0 : 1));
    std::string error;
    // The body is already complete in memory, so lines is final when the head above it is written.
    const std::int64_t bytes = WriteFileAndRename(request, number, [&](CFileIO& f) {
      if (!WriteHead(f, entry.messageId, scan.lines, request.linesHeader, lines, {})) return false;
      return f.WriteBlock(body.data(), body.size()) == 0;
    }, error);
    if (bytes < 0) {
      result.error = error;
      return result;
    }
    entry.fileNumber = static_cast<std::uint32_t>(number);
    entry.lines = lines;
    entry.bytes = static_cast<std::uint32_t>(bytes);
    // Only the first article takes an edited item's place.
    if (!first) entry.id = 0;
    if (!HandOver(request, number, entry, outbox, sendNow, result)) return result;
  }
  result.ok = true;
  return result;
}

}  // namespace

std::string MakeBoundary() {
  // "Quorvel version V Build D": the version up to its blank and the date.
  const std::string reader = NewsreaderText();
  const std::size_t v = reader.find("version ");
  const std::size_t b = reader.find(" Build ");
  // The 8 and 7 are the lengths of "version " and " Build ". From "version 2.1 beta Build D" the
  // version is first "2.1 beta" and then cut at its blank to "2.1". A missing marker leaves its
  // piece empty.
  std::string version = v == std::string::npos ? "" : reader.substr(v + 8, b == std::string::npos ? std::string::npos : b - v - 8);
  version = version.substr(0, version.find(' '));
  const std::string build = b == std::string::npos ? "" : reader.substr(b + 7);
  std::random_device random;
  char tail[24];
  // Two 32-bit random numbers give 16 hex digits. The fixed pieces and these digits take 42
  // characters, which leaves 28 for version and build under the 70 that MIME allows a boundary.
  std::snprintf(tail, sizeof tail, "%08x%08x", random(), random());
  std::string boundary = "_=_--_Quorvel_" + version + "_=Build=_" + build + "_=_" + tail;
  // Blanks in a boundary trouble some readers.
  for (char& c : boundary)
    if (c == ' ') c = '_';
  return boundary;
}

PostFileResult WritePostFile(const PostFileRequest& request, PostOutbox* outbox, bool sendNow) {
  PostFileResult result;
  std::vector<std::string> lines = SplitLines(request.text);
  std::vector<std::string> headers, body;
  std::size_t i = 0;
  // Headers run to the first empty line, which the next loop skips. Text without an empty line is
  // all headers and has an empty body.
  for (; i < lines.size() && !lines[i].empty(); ++i) headers.push_back(lines[i]);
  for (++i; i < lines.size(); ++i) body.push_back(lines[i]);

  OutboxEntry entry = request.entry;
  entry.fileNumber = static_cast<std::uint32_t>(request.fileNumber);
  bool hasMessageId = false;
  // Has to run before the notice is decided, because the To, Cc, Bcc and Newsgroups lines set the
  // flags tested there.
  HeaderScan scan = ScanHeaders(headers, entry, request.messageId, hasMessageId);

  // The notice of an article that goes both ways.
  if ((entry.flags & kPostHasEmail) && (entry.flags & kPostHasNewsgroups) && !(entry.flags & kPostDraft) &&
      (body.empty() || body[0] != kNotice)) {
    body.insert(body.begin(), {kNotice, ""});
  }

  BodyPlan plan;
  // Text with its own MIME structure is not rewrapped, as moved line breaks could damage its
  // boundaries or encoded parts.
  if (!scan.hasMime) {
    FlowedBody wrapped = WrapFlowed(body, request.wrapColumn);
    body = std::move(wrapped.lines);
    plan.flowed = wrapped.flowed;
  }
  std::vector<std::string> signature;
  // An edited outbox item gets no signature, so editing it repeatedly does not add one each time.
  // If the signature file cannot be read, the post goes on without it.
  if (!request.editsOutboxItem && !request.signaturePath.empty()) {
    std::vector<std::string> sig;
    if (ReadSignature(request.signaturePath, sig)) {
      std::size_t lastFilled = 0;
      for (std::size_t k = 0; k < sig.size(); ++k)
        if (!sig[k].empty()) lastFilled = k + 1;
      // Lines after the last filled one do not count, but empty ones in between do: five lines, a
      // blank and one more make 7 and bring up the note. The answer is not used, so the post
      // continues either way.
      if (lastFilled > 6) CConfirm::Ask(kSignatureNote);
      // The trailing blank is part of the customary separator by which mail and news readers
      // recognise a signature.
      signature.push_back("-- ");
      signature.insert(signature.end(), sig.begin(), sig.end());
    }
  }

  const PostAttachment& a = request.attachment;
  if (a.present && a.encoding == AttachEncoding::Yenc) {
    // yEnc articles have no place for a separate signature, so it joins the text before the parts
    // are made.
    body.insert(body.end(), signature.begin(), signature.end());
    return WriteYencParts(request, headers, body, plan.flowed, outbox, sendNow);
  }
  if (a.present) {
    plan.attach.present = true;
    plan.attach.name = MakeShortName(a.path);
    switch (a.encoding) {
      case AttachEncoding::Text:
        plan.attach.textLines = TextAttachmentFits(a.path, plan.attach.textEightBit);
        // A text file with a NUL, a bare CR or an overlong line cannot go as plain lines and falls
        // back to Base 64, which also makes the post multipart below.
        if (!plan.attach.textLines) plan.attach.base64 = true;
        plan.attach.encoding = LineEncoding::Base64;
        break;
      case AttachEncoding::Xx: plan.attach.encoding = LineEncoding::Xx; break;
      case AttachEncoding::Base64: plan.attach.encoding = LineEncoding::Base64, plan.attach.base64 = true; break;
      default: plan.attach.encoding = LineEncoding::Uu; break;
    }
    // Base 64 forces multipart even when MIME was not asked for, because nothing in a plain body
    // would mark the data or name the file.
    plan.multipart = a.mime || plan.attach.base64;
    // Two MIME structures cannot share one header block, so the post stops here, before a file is
    // created.
    if (plan.multipart && scan.hasMime) {
      result.error = "the text declares its own MIME structure; attach the file without MIME";
      platform::ShowMessage("The post already has MIME headers: choose UU or XX encoding for the attachment.",
                            platform::AppTitle(), platform::Buttons::Ok, platform::Icon::Error);
      return result;
    }
    plan.attach.mimePart = plan.multipart;
  }
  plan.text = body;
  if (plan.multipart) {
    plan.text.insert(plan.text.end(), signature.begin(), signature.end());
  } else {
    plan.signature = signature;
    // With no part headers, text and attachment share one charset declaration, so an eight-bit
    // attachment makes the whole body eight-bit.
    if (plan.attach.present && plan.attach.textLines) plan.textEightBit = plan.attach.textEightBit;
  }
  // A body that is empty or a single empty line gets no text part, leaving a multipart post with
  // just its attachment.
  plan.textPart = !plan.text.empty() && !(plan.text.size() == 1 && plan.text[0].empty());
  plan.textEightBit = plan.textEightBit || HasEightBit(plan.text) || HasEightBit(plan.signature);
  plan.textBase64 = !scan.hasMime && (HasLongLine(plan.text) || (!plan.multipart && HasLongLine(plan.signature)));
  if (plan.textBase64 && !plan.multipart) {
    // One text part in Base 64: the signature goes inside it.
    plan.text.insert(plan.text.end(), plan.signature.begin(), plan.signature.end());
    plan.signature.clear();
  }

  // Count the body and make sure no line begins with the boundary.
  CountingSink counter("");
  for (int tries = 0;; ++tries) {
    if (plan.multipart) plan.boundary = MakeBoundary();
    counter = CountingSink(plan.multipart ? "--" + plan.boundary : "");
    if (!EmitBody(request, plan, counter, nullptr)) break;  // shown when written
    if (!counter.collision || tries > 8) break;
  }
  entry.lines = counter.count;

  std::vector<std::string> mimeHeaders;
  if (plan.multipart) {
    // The quotes are required: the boundary contains '=', which MIME does not allow in an unquoted
    // parameter.
    mimeHeaders = {"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"" + plan.boundary + "\""};
  } else if (!scan.hasMime && (plan.textEightBit || plan.flowed || plan.textBase64)) {
    mimeHeaders = TextHeaders(plan.textEightBit, plan.flowed, plan.textBase64);
  }

  bool attachmentFailed = false;
  const std::int64_t bytes = WriteFileAndRename(request, request.fileNumber, [&](CFileIO& f) {
    if (!WriteHead(f, entry.messageId, scan.lines, request.linesHeader, entry.lines, mimeHeaders)) return false;
    FileSink sink(f);
    CFileIO shown;
    if (!EmitBody(request, plan, sink, &shown)) {
      // A failure with no error on the output file must come from reading the attachment. The flag
      // lets the general write message be replaced by one that names the attachment.
      attachmentFailed = !f.HasError();
      return false;
    }
    return true;
  }, result.error);
  if (bytes < 0) {
    if (attachmentFailed) result.error = "cannot read the attachment " + a.path;
    return result;
  }
  entry.bytes = static_cast<std::uint32_t>(bytes);
  // ok is set only after the outbox has accepted the article. If it refuses, the file stays on
  // disk and the result carries the reason.
  if (!HandOver(request, request.fileNumber, entry, outbox, sendNow, result)) return result;
  result.ok = true;
  return result;
}
