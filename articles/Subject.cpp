#include "articles/Subject.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "articles/Crc16.h"

namespace {

// Scanner classes.
enum Token { kEnd = -1, kBlank = 0, kLetter = 1, kDigit = 2, kDot = 3, kSlash = 4, kOpen = 5, kClose = 6, kOther = 9 };

constexpr bool IsAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigitChar(unsigned char c) { return c >= '0' && c <= '9'; }
char Upper(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }

constexpr Token ClassOf(unsigned char c) {
  if (c == ' ' || c == '"' || c == '\'') return kBlank;
  if (IsAlpha(c) || c >= 0x5F || c <= 0x24) return kLetter;
  if (IsDigitChar(c)) return kDigit;
  switch (c) {
    case '.': return kDot;
    case '/': return kSlash;
    case '(': case '[': case '<': return kOpen;
    case ')': case ']': case '>': return kClose;
    default: return kOther;
  }
}

// The class of every byte, and the letters after which a punctuation mark
// makes the scanner look for a keyword.
struct ScanTables {
  signed char cls[256];
  bool trigger[256];
};

constexpr ScanTables MakeScanTables() {
  ScanTables t{};
  for (int c = 0; c < 256; ++c) {
    t.cls[c] = static_cast<signed char>(ClassOf(static_cast<unsigned char>(c)));
    t.trigger[c] = c == 'F' || c == 'f' || c == 'D' || c == 'd' || c == 'C' || c == 'c' || c == 'P' || c == 'p';
  }
  return t;
}

constexpr ScanTables kScan = MakeScanTables();

// One parse: the scanner over the subject and the fields being filled.
class Parser {
public:
  Parser(std::string_view text, SubjectParse& result) : r(result) {
    // The subject ends at its first tab (or NUL).
    std::size_t n = text.size();
    if (const void* tab = std::memchr(text.data(), '\t', n)) n = static_cast<const char*>(tab) - text.data();
    if (const void* nul = std::memchr(text.data(), 0, n)) n = static_cast<const char*>(nul) - text.data();
    s = reinterpret_cast<const unsigned char*>(text.data());
    len = n;
    endedByTab = n < text.size() && text[n] == '\t';
  }

  void Run() {
    Next();
    while (tok != kEnd) {
      switch (tok) {
        case kBlank:
        case kOpen:
          Next();
          break;
        case kLetter:
          keyword = KeywordAt(pos - 1);
          Word();
          break;
        case kDigit:
          if ((r.flags & PS_AFTER_NAME) && !nameSeen)
            Word();
          else
            Indicator();
          break;
        default:  // dot, slash, close, other
          nameSeen = false;
          Next();
          break;
      }
    }
    Starred();
    Put(r.name, name);
    Put(r.extension, extension);
  }

private:
  // Takes the next character: its class, and the scanner moves past it.
  // (Called for every character: kept inline.)
  [[gnu::always_inline]] inline void Next() {
    if (pos >= len) {
      tok = kEnd;
      cur = 0;
      return;
    }
    curPos = pos;
    cur = s[pos++];
    tok = static_cast<Token>(kScan.cls[cur]);
    if (cur == ' ') {
      while (pos < len && s[pos] == ' ') ++pos;
    } else if (tok >= kDot && pos < len && kScan.trigger[s[pos]]) {
      keyword = KeywordAt(pos);
    }
  }

  // Reading a letter or a digit only moves the scanner: a run of them that
  // follows the current one is passed over at once, leaving the last of
  // them current.
  void SkipLettersAndDigits() {
    std::size_t j = pos;
    while (j < len && static_cast<unsigned>(kScan.cls[s[j]] - kLetter) <= kDigit - kLetter) ++j;
    if (j == pos) return;
    curPos = j - 1;
    cur = s[curPos];
    tok = static_cast<Token>(kScan.cls[cur]);
    pos = j;
  }

  unsigned char At(std::size_t i) const { return i < len ? s[i] : 0; }

  // A disqualifying word starts at i: FILE, DAY, CD, DISK, DISC or PART in
  // any case, followed by one of " \t([{<#".
  bool KeywordAt(std::size_t i) const {
    if (!kScan.trigger[s[i]]) return false;
    static const char* const kWords[] = {"FILE", "DAY", "CD", "DISK", "DISC", "PART"};
    for (const char* w : kWords) {
      if (w[0] != Upper(s[i])) continue;
      std::size_t k = 0;
      while (w[k] && i + k < len && Upper(s[i + k]) == w[k]) ++k;
      if (w[k]) continue;
      // The tab that ends the subject still counts as following the word.
      unsigned char after = i + k < len ? s[i + k] : (endedByTab ? '\t' : 0);
      if (after && std::strchr(" \t([{<#", after)) return true;
    }
    return false;
  }

  void SkipBlanks() {
    while (tok == kBlank) Next();
  }

  std::uint32_t Number() {
    std::uint64_t n = 0;
    while (tok == kDigit) {
      n = n * 10 + (cur - '0');
      if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
      Next();
    }
    return static_cast<std::uint32_t>(n);
  }

  void Indicator() {
    std::size_t first = pos - 1;
    std::uint32_t n1 = Number();
    SkipBlanks();
    r.flags &= ~PS_SLASH;
    if (tok == kLetter) {
      if (!((cur == 'o' || cur == 'O') && (At(pos) == 'f' || At(pos) == 'F') && !IsAlpha(At(pos + 1))))
        return Fallback(first);
      ++pos;  // the 'f'
      Next();
    } else if (tok == kSlash) {
      Next();
      r.flags |= PS_SLASH;
    } else {
      return Fallback(first);
    }
    SkipBlanks();
    if (tok != kDigit) return Fallback(first);
    std::uint32_t n2 = Number();
    SkipBlanks();
    if (tok == kSlash && (r.flags & PS_SLASH)) return Fallback(first);
    if (keyword) {
      keyword = false;
      return Fallback(first);
    }
    if (tok == kClose && At(pos) == '.') return Word();
    if (nameSeen) {
      r.flags |= PS_AFTER_NAME;
      r.flags &= ~(PS_TWO | PS_THREE | PS_AMBIGUOUS);
    }
    if ((r.flags & PS_THREE) && !(r.flags & PS_AFTER_NAME)) r.flags |= PS_AMBIGUOUS;
    if (r.flags & PS_PART) {
      if (r.flags & PS_TWO) {
        r.flags |= PS_THREE;
        r.firstPartNo = r.previousPartNo;
        r.firstPartCount = r.previousPartCount;
      }
      r.flags |= PS_TWO;
      r.previousPartNo = r.partNo;
      r.previousPartCount = r.partCount;
    }
    r.flags |= PS_PART;
    r.partNo = n1;
    r.partCount = n2;
    star = first;
  }

  // Not an indicator: a number followed by '.' may still begin a file name
  // (01.jpg) when none has been recorded.
  void Fallback(std::size_t first) {
    if (cur == '.' && (name.length == 0 || extension.length == 0)) {
      keyword = false;
      pos = first;
      Next();
      Word();
    }
  }

  // A word is a run of the subject itself: its start, and its length cut to
  // the 255 characters the result keeps.
  struct Span {
    std::size_t start = 0, length = 0;
  };
  std::size_t CurrentIndex() const { return tok == kEnd ? len : curPos; }

  // Collects word characters; with the word rules "-" counts as a letter and
  // "/" or "\" starts the word afresh (the separator as its first character).
  Span Collect(bool wordRules) {
    Span w{curPos, 0};
    for (;;) {
      if (tok == kLetter || tok == kDigit) {
        SkipLettersAndDigits();
      } else if (wordRules && cur == '-') {
      } else if (wordRules && (cur == '/' || cur == '\\')) {
        w.start = curPos;
      } else {
        break;
      }
      Next();
    }
    std::size_t n = CurrentIndex() - w.start;
    w.length = n < static_cast<std::size_t>(kSubjectNameMax) ? n : kSubjectNameMax;
    return w;
  }

  void Word() {
    Span word = Collect(true);
    bool extensionStarted = false;
    if (tok == kDot) {
      extensionStarted = true;
      Next();
    }
    if (tok == kLetter) {
      keyword = false;
      Span ext = Collect(false);
      if (extensionStarted && IsKnownExtension(std::string_view(reinterpret_cast<const char*>(s) + ext.start,
                                                                 ext.length))) {
        nameSeen = true;
        r.flags |= PS_NAME;
        name = word;
        extension = ext;
        if (!(r.flags & PS_AFTER_NAME) && cur == '.' && IsDigitChar(At(pos))) {
          star = pos;
          Next();
          while (tok == kDigit) Next();
        }
      } else if (!(r.flags & PS_NAME)) {
        name = word;
      }
    } else if (!(r.flags & PS_NAME)) {
      name = word;
    }
  }

  void Put(char* out, Span span) const {
    std::memcpy(out, s + span.start, span.length);
    out[span.length] = 0;
  }

  // The subject with each run of spaces made one and the part number at the
  // star position replaced by '*'.
  void Starred() {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < len && n < kStarredMax) {
#ifdef __SSE2__
      // Sixteen bytes at a time up to the star or a run of spaces, which
      // the byte-wise steps below take.
      if (i + 16 <= len && n + 16 <= static_cast<std::size_t>(kStarredMax)) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
        // A space followed by another, or one at the end whose follower is unseen.
        const unsigned runs = (spaces & (spaces >> 1)) | (spaces & 0x8000u);
        std::size_t take = runs ? static_cast<std::size_t>(__builtin_ctz(runs)) : 16;
        if (star >= i && star - i < take) take = star - i;
        if (take == 16) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(r.starred + n), v);
          n += 16;
          i += 16;
          continue;
        }
        if (take) {
          std::memcpy(r.starred + n, s + i, take);
          n += take;
          i += take;
          continue;
        }
      }
#endif
      if (i == star) {
        r.starred[n++] = '*';
        while (i < len && IsDigitChar(s[i])) ++i;
        continue;
      }
      const unsigned char c = s[i++];
      r.starred[n++] = static_cast<char>(c);
      if (c == ' ')
        while (i < len && s[i] == ' ') ++i;
    }
    r.starred[n] = 0;
    r.starredLength = n;
  }

  SubjectParse& r;
  const unsigned char* s = nullptr;
  std::size_t len = 0;
  bool endedByTab = false;
  std::size_t pos = 0;     // next character to read
  std::size_t curPos = 0;  // where the character just read stands
  unsigned char cur = 0;   // the character just read
  Span name, extension;
  Token tok = kEnd;
  bool keyword = false;
  bool nameSeen = false;
  std::size_t star = static_cast<std::size_t>(-1);
};

}  // namespace

bool IsKnownExtension(std::string_view e) {
  if (e.size() < 3) return false;
  char a = Upper(e[0]), b = Upper(e[1]), c = Upper(e[2]);
  static const char* const kKnown[] = {"JPG", "JPE", "GIF", "AVI", "BMP", "MPG", "MPE",
                                       "MOV", "MOO", "ZIP", "HTM", "DOC", "TXT", "TEX",
                                       "NFO", "SFV", "CRC", "ACE", "RAR", "PAR"};
  for (const char* k : kKnown)
    if (a == k[0] && b == k[1] && c == k[2]) return true;
  return std::strchr("012CcPpRrSsTtUuVvWw", e[0]) && e[0] != 0 &&
         IsDigitChar(static_cast<unsigned char>(e[1])) && IsDigitChar(static_cast<unsigned char>(e[2]));
}

void ParseSubject(std::string_view subject, SubjectParse& result) {
  result.flags = 0;
  result.name[0] = 0;
  result.extension[0] = 0;
  result.partNo = result.partCount = 0;
  result.previousPartNo = result.previousPartCount = 0;
  result.firstPartNo = result.firstPartCount = 0;
  result.starred[0] = 0;
  result.starredLength = 0;
  Parser(subject, result).Run();
}

namespace {

PartFields Numbers(std::uint32_t flags, std::uint32_t no, std::uint32_t count) {
  PartFields f;
  f.flags = flags;
  if (count >= 256) {
    f.flags |= ART_PARTS_OVER_255;
  } else {
    f.part = static_cast<std::uint8_t>(no > 255 ? 0 : no);
    f.parts = static_cast<std::uint8_t>(count);
  }
  return f;
}

}  // namespace

PartFields OverviewPartFields(const SubjectParse& p) {
  PartFields f;
  if (p.flags & PS_PART) {
    std::uint32_t flags = (p.flags & PS_AMBIGUOUS) ? ART_PART_AMBIGUOUS
                                                   : ART_MULTIPART | ((p.flags & PS_TWO) ? ART_PART_TWICE : 0);
    f = Numbers(flags, p.partNo, p.partCount);
  }
  f.root = Crc16(p.starred, p.starredLength);
  return f;
}

PartFields ArticlePartFields(const SubjectParse& p) {
  PartFields f;
  if (p.flags & PS_THREE)
    f.flags = ART_PART_AMBIGUOUS;
  else if (p.flags & PS_TWO)
    f = Numbers(ART_PART_TWICE, p.previousPartNo, p.previousPartCount);
  else if (p.flags & PS_PART)
    f = Numbers(ART_MULTIPART, p.partNo, p.partCount);
  f.root = Crc16(p.starred, p.starredLength);
  return f;
}

bool SamePost(const ARTICLE& a, std::string_view aStarred, const ArticleNode& node, bool overLimit) {
  const ARTICLE& b = node.art;
  if (b.root != a.root) return false;
  if ((b.flags & (ART_PURGED | ART_KILLED)) || !(b.flags & ART_MULTIPART)) return false;
  bool over = (b.flags & ART_PARTS_OVER_255) != 0;
  if (overLimit ? !over : !(over || b.parts == a.parts)) return false;
  SubjectParse pb;
  ParseSubject(SubjectOfArticle(node), pb);
  return std::string_view(pb.starred, pb.starredLength) == aStarred;
}

bool SamePost(const ArticleNode& a, const ArticleNode& b) {
  SubjectParse pa;
  ParseSubject(SubjectOfArticle(a), pa);
  return SamePost(a.art, std::string_view(pa.starred, pa.starredLength), b);
}
