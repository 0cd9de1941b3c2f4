/*
 * Loads an article file into a bounded list of lines and makes them readable. LoadArticleText
 * fills a head until the space runs low, passes the rest through a ring of the last lines, and
 * puts marks between the two. ReadableLines then hands the list to a Reader, which walks headers
 * and bodies, calling itself for the parts of a multipart. The indexes of the marks travel along,
 * so that inserted lines are neither decoded nor taken for article text.
 */
#include "articles/ArticleText.h"

#include <algorithm>
#include <deque>

#include "articles/EncodedWords.h"
#include "articles/TextMatch.h"
#include "foundation/FileIO.h"

namespace {

constexpr std::size_t kBufferExtra = 100 + 2112;
constexpr std::size_t kTailSwitchMargin = 2085;

// A raw line cut to `limit` bytes, backing off to a character boundary.
std::string CutRaw(const std::string& line, std::size_t limit) {
  if (line.size() <= limit) return line;
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
  return line.substr(0, n);
}

// A header's parameter ("charset", "boundary"), unquoted; "" when absent.
std::string Parameter(std::string_view value, std::string_view name) {
  for (std::size_t from = 0;;) {
    const std::size_t found = FindNoCase(value.substr(from), name);
    if (found == std::string_view::npos) return std::string();
    const std::size_t at = from + found;
    const std::size_t after = at + name.size();
    const bool startsWord = at == 0 || value[at - 1] == ';' || value[at - 1] == ' ' || value[at - 1] == '\t';
    std::size_t eq = after;
    while (eq < value.size() && (value[eq] == ' ' || value[eq] == '\t')) ++eq;
    if (startsWord && eq < value.size() && value[eq] == '=') {
      std::size_t v = eq + 1;
      while (v < value.size() && (value[v] == ' ' || value[v] == '\t')) ++v;
      if (v < value.size() && value[v] == '"') {
        // A quoted value may hold blanks and semicolons; without a closing quote it runs to the
        // end of the header.
        const std::size_t close = value.find('"', v + 1);
        return std::string(value.substr(v + 1, close == std::string_view::npos ? std::string_view::npos : close - v - 1));
      }
      std::size_t e = v;
      while (e < value.size() && value[e] != ';' && value[e] != ' ' && value[e] != '\t') ++e;
      return std::string(value.substr(v, e - v));
    }
    from = after;
  }
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

struct Entity {
  std::string type = "text/plain";
  std::string charset;
  std::string boundary;
  std::string encoding;  // content-transfer-encoding, small letters
};

// Reads the header lines [begin, end) of an entity (folded lines joined).
Entity ParseHeaders(const std::vector<std::string>& lines, std::size_t begin, std::size_t end) {
  Entity e;
  std::string contentType, encoding;
  // Points to the header value that folded lines extend, and is null after other headers, so their
  // folded lines are dropped. A repeated header replaces the earlier value.
  std::string* current = nullptr;
  for (std::size_t i = begin; i < end; ++i) {
    const std::string& l = lines[i];
    if (!l.empty() && (l[0] == ' ' || l[0] == '\t')) {
      if (current) *current += l;
      continue;
    }
    current = nullptr;
    if (StartsWithNoCase(l.data(), l.size(), "content-type:")) {
      // 13 is the length of "content-type:", as 26 below is that of "content-transfer-encoding:".
      contentType = l.substr(13);
      current = &contentType;
    } else if (StartsWithNoCase(l.data(), l.size(), "content-transfer-encoding:")) {
      encoding = l.substr(26);
      current = &encoding;
    }
  }
  if (!contentType.empty()) {
    std::string_view v = contentType;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    const std::size_t semi = v.find_first_of("; \t");
    e.type = Lower(v.substr(0, semi));
    e.charset = Parameter(v, "charset");
    e.boundary = Parameter(v, "boundary");
  }
  std::string_view enc = encoding;
  while (!enc.empty() && (enc.front() == ' ' || enc.front() == '\t')) enc.remove_prefix(1);
  while (!enc.empty() && (enc.back() == ' ' || enc.back() == '\t')) enc.remove_suffix(1);
  e.encoding = Lower(enc);
  return e;
}

// A line feed ends a line and starts none: "a\r\n\nb\n" gives "a", "" and "b".
void SplitLines(std::string_view text, std::vector<std::string>& out) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::size_t n = end - at;
    if (n > 0 && text[at + n - 1] == '\r') --n;
    out.emplace_back(text.substr(at, n));
    at = end + 1;
  }
}

// Good for one Run, which moves the result out. The stored lines are held by reference and must
// outlive the reader.
class Reader {
public:
  Reader(const std::vector<std::string>& in, const std::vector<std::size_t>& marks) : in(in) {
    isMark.assign(in.size(), false);
    for (std::size_t m : marks)
      if (m < in.size()) isMark[m] = true;
  }

  std::vector<std::string> Run() {
    Entity(0, in.size());
    return std::move(out);
  }

private:
  // An entity: headers, an empty line, its body.
  void Entity(std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    while (i < end && !in[i].empty()) {
      out.push_back(isMark[i] ? in[i] : DecodeHeaderText(in[i]));
      ++i;
    }
    // Parsing takes the stored lines, not the decoded ones in out. The leading :: is needed
    // because the member function Entity hides the struct inside this class.
    const ::Entity e = ParseHeaders(in, begin, i);
    if (i < end) out.emplace_back(), ++i;
    Body(e, i, end);
  }

  void Body(const ::Entity& e, std::size_t begin, std::size_t end) {
    // Each part between two boundary lines is an entity with its own headers, so nesting is
    // handled by recursion. With boundary "b1", "--b1" starts a part and "--b1--" ends the last
    // one; what follows that is copied as plain lines. Without a closing line, the last part runs
    // to the end.
    if (e.type.rfind("multipart/", 0) == 0 && !e.boundary.empty()) {
      const std::string open = "--" + e.boundary;
      const std::string close = open + "--";
      std::size_t partStart = std::string::npos;
      for (std::size_t i = begin; i < end; ++i) {
        const std::string& l = in[i];
        const bool boundary = !isMark[i] && l.rfind(open, 0) == 0;
        if (!boundary) {
          if (partStart == std::string::npos) Plain(i, i + 1, {});
          continue;
        }
        if (partStart != std::string::npos) Entity(partStart, i);
        out.push_back(l);
        partStart = (l.rfind(close, 0) == 0) ? std::string::npos : i + 1;
        if (partStart == std::string::npos) {
          Plain(i + 1, end, {});
          return;
        }
      }
      if (partStart != std::string::npos) Entity(partStart, end);
      return;
    }
    const bool text = e.type.rfind("text/", 0) == 0;
    if (!text) {
      Plain(begin, end, {});
      return;
    }
    // A run of stored lines between marks is decoded as one piece.
    std::size_t run = begin;
    // i also takes the value end, to decode the run behind the last mark. Runs are kept apart
    // because lines are missing at the marks: joining across them would glue together encoded data
    // that does not belong together.
    for (std::size_t i = begin; i <= end; ++i) {
      if (i < end && !isMark[i]) continue;
      Decode(e, run, i);
      if (i < end) out.push_back(in[i]);
      run = i + 1;
    }
  }

  void Decode(const ::Entity& e, std::size_t begin, std::size_t end) {
    if (begin >= end) return;
    if (e.encoding == "base64") {
      std::string joined;
      // Joined before decoding, since a Base64 group or a multi-byte character may continue on the
      // next line.
      for (std::size_t i = begin; i < end; ++i) joined += in[i];
      SplitLines(ToUtf8(DecodeBase64(joined), e.charset), out);
      return;
    }
    if (e.encoding == "quoted-printable") {
      std::string decoded;
      for (std::size_t i = begin; i < end; ++i) {
        const std::string& l = in[i];
        std::string_view trimmed = l;
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
        // A trailing '=' is a soft line break, even with blanks after it: it is removed and no
        // line feed added. Charset conversion waits until all is joined, so "=C3=" followed by
        // "=A9" becomes one UTF-8 "é" and not two broken halves.
        const bool soft = !trimmed.empty() && trimmed.back() == '=';
        decoded += DecodeQuotedPrintable(soft ? trimmed.substr(0, trimmed.size() - 1) : std::string_view(l));
        if (!soft) decoded += '\n';
      }
      SplitLines(ToUtf8(decoded, e.charset), out);
      return;
    }
    Plain(begin, end, e.charset);
  }

  void Plain(std::size_t begin, std::size_t end, const std::string& charset) {
    for (std::size_t i = begin; i < end; ++i) out.push_back(isMark[i] ? in[i] : ToUtf8(in[i], charset));
  }

  const std::vector<std::string>& in;
  std::vector<bool> isMark;
  std::vector<std::string> out;
};

}  // namespace

std::string ArticleText::Joined() const {
  std::string s;
  for (const std::string& l : lines) {
    s += l;
    s += '\n';
  }
  return s;
}

std::string LinesDeletedText(int count) { return ">>>>> " + std::to_string(count) + " lines deleted"; }

std::vector<std::string> ReadableLines(const std::vector<std::string>& stored, const std::vector<std::size_t>& marks) {
  return Reader(stored, marks).Run();
}

bool LoadArticleText(const std::string& path, const ArticleTextOptions& options, ArticleText& out) {
  out = ArticleText();
  CFileIO file;
  if (file.Open(path, ReadShared) != 0) {
    file.ShowError();
    return false;
  }
  const std::int64_t size = file.GetSize();
  // Room for the file, two bytes for each recorded line and some spare, but at most 64000. A file
  // well below that limit normally fits whole into the head.
  const std::size_t capacity = std::min<std::size_t>(
      kArticleTextLimit, static_cast<std::size_t>(std::max<std::int64_t>(size, 0)) +
                             (options.lineCount + 15) * 2 + kBufferExtra);
  std::vector<std::string> lines;
  std::vector<std::size_t> marks;
  std::deque<std::string> ring;
  std::size_t used = 0;
  bool tail = false;
  int throughTail = 0, fellOut = 0;
  char buffer[kArticleTextLineMax + 1];
  bool first = true;
  while (file.ReadLine(buffer, sizeof buffer)) {
    std::string line(buffer);
    if (first && options.skipFirstLine) {
      first = false;
      if (line.rfind("IHAVE ", 0) == 0) out.messageId = line.substr(6);
      continue;
    }
    first = false;
    // Once tail is set it stays set, so a short line later cannot slip back into the head. At the
    // full 64000, a 70-byte line still joins the head while used is at most 61845 (64000 - 2085 -
    // 70).
    if (!tail && capacity - std::min(capacity, used) < line.size() + kTailSwitchMargin) tail = true;
    if (!tail) {
      used += line.size() + 2;
      lines.push_back(std::move(line));
      continue;
    }
    ++throughTail;
    ring.push_back(CutRaw(line, kArticleTailLineMax));
    // Only the newest 15 lines stay. If 40 lines come this way, 25 fall out and the mark reads
    // ">>>>> 25 lines deleted".
    if (static_cast<int>(ring.size()) > kArticleTailLines) {
      ring.pop_front();
      ++fellOut;
    }
  }
  if (file.HasError()) {
    file.ShowError();
    return false;
  }
  file.Close();
  if (throughTail >= kArticleTailLines) {
    for (const std::string& m : {std::string(">>>>>"), LinesDeletedText(fellOut), std::string(">>>>>")}) {
      marks.push_back(lines.size());
      lines.push_back(m);
    }
  }
  for (std::string& l : ring) lines.push_back(std::move(l));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // The trimming above cannot make the mark indexes stale: it removes only empty lines from the
  // back, and marks are not empty. It is repeated after decoding, which can produce new empty
  // lines at the end.
  out.linesLeftOut = fellOut;
  out.lines = ReadableLines(lines, marks);
  while (!out.lines.empty() && out.lines.back().empty()) out.lines.pop_back();
  return true;
}
