#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text of the reading view: an article file as stored, kept within
// 64000 bytes (the head that fits, then ">>>>>" marks with the number of
// lines left out and the last 15 lines), shown as UTF-8: header encoded
// words decoded, text parts in their declared charset, quoted-printable and
// Base64 text parts decoded.

constexpr std::size_t kArticleTextLimit = 64000;
constexpr std::size_t kArticleTextLineMax = 2048;
constexpr std::size_t kArticleTailLineMax = 130;
constexpr int kArticleTailLines = 15;

struct ArticleTextOptions {
  // An outbox item's file: its first line (the IHAVE line) is not shown.
  bool skipFirstLine = false;
  // The line count of the article's record (sizes the buffer).
  std::uint32_t lineCount = 0;
};

struct ArticleText {
  std::vector<std::string> lines;  // as shown, UTF-8, without line ends
  int linesLeftOut = 0;
  std::string messageId;  // after "IHAVE " of a skipped first line

  // The lines joined, each ended by a line feed.
  std::string Joined() const;
};

// Fills `out`; false after the file error was shown.
bool LoadArticleText(const std::string& path, const ArticleTextOptions& options, ArticleText& out);

// The stored lines made readable (the loader's last step): `marks` are the
// indexes of the lines the loader inserted, left as they are.
std::vector<std::string> ReadableLines(const std::vector<std::string>& stored, const std::vector<std::size_t>& marks);

// ">>>>> n lines deleted".
std::string LinesDeletedText(int count);
