/*
 * Wraps long body lines for format=flowed sending and joins such lines back for quoting. Both
 * directions measure the quote marks with QuoteDepth, so wrapping can repeat them on each piece
 * and joining can drop them from continuations. WrapFlowed works in two passes: the first breaks
 * the lines, and the second runs only if something was wrapped, because trailing blanks and
 * stuffing then matter for the whole text.
 */
#include "compose/FlowedText.h"

// `end` moves only past a mark, so the blank before the text stays out of the prefix: "> > text"
// gives depth 2 and prefixLength 3.
int QuoteDepth(const std::string& line, std::size_t& prefixLength) {
  int depth = 0;
  std::size_t i = 0, end = 0;
  while (i < line.size()) {
    if (line[i] == '>') {
      ++depth;
      end = ++i;
    } else if (line[i] == ' ' && depth && i + 1 < line.size() && line[i + 1] == '>') {
      ++i;
    } else {
      break;
    }
  }
  prefixLength = end;
  return depth;
}

namespace {

bool NeedsStuffing(const std::string& content, bool quoted) {
  if (content.empty()) return false;
  return content[0] == ' ' || (!quoted && content[0] == '>') || content.compare(0, 5, "From ") == 0;
}

std::string StripTrailingBlanks(const std::string& line) {
  if (line == "-- ") return line;
  std::size_t end = line.size();
  while (end && line[end - 1] == ' ') --end;
  return line.substr(0, end);
}

}  // namespace

FlowedBody WrapFlowed(const std::vector<std::string>& lines, int column) {
  FlowedBody out;
  if (column <= 0) {
    out.lines = lines;
    return out;
  }
  const std::size_t limit = static_cast<std::size_t>(column);
  for (const std::string& line : lines) {
    if (line.size() <= limit || line.find(' ') == std::string::npos || line == "-- ") {
      out.lines.push_back(line);
      continue;
    }
    std::size_t prefixLength = 0;
    const int depth = QuoteDepth(line, prefixLength);
    // Quoted lines go out as ">>> text"; the blank after the marks stays
    // as the conventional separator.
    std::string prefix(static_cast<std::size_t>(depth), '>');
    std::string content = line.substr(prefixLength);
    if (depth && !content.empty() && content[0] == ' ') {
      prefix += ' ';
      content.erase(0, 1);
    }
    // The marks take room from the column, but at least 10 characters stay for text: column 76
    // with the prefix ">> " leaves 73.
    const std::size_t width = limit > prefix.size() + 10 ? limit - prefix.size() : 10;
    std::size_t at = 0;
    bool wrapped = false;
    while (content.size() - at > width) {
      // The last blank within the width; without one, the next blank.
      std::size_t cut = content.rfind(' ', at + width);
      // A blank at `at` itself would make a piece of nothing but that blank, so it counts as not
      // found.
      if (cut == std::string::npos || cut <= at) cut = content.find(' ', at + width);
      if (cut == std::string::npos) break;
      std::string piece = content.substr(at, cut + 1 - at);  // keeps the blank: a soft break
      std::string first = prefix + (NeedsStuffing(piece, depth > 0) ? " " : "") + piece;
      out.lines.push_back(first);
      at = cut + 1;
      wrapped = true;
    }
    std::string last = content.substr(at);
    out.lines.push_back(prefix + (NeedsStuffing(last, depth > 0) ? " " : "") + last);
    out.flowed |= wrapped;
  }
  if (out.flowed) {
    // Hard breaks must not end in a blank; soft breaks do.
    std::vector<std::string> fixed;
    fixed.reserve(out.lines.size());
    std::size_t o = 0;
    for (const std::string& original : lines) {
      // Lines that were wrapped came out as several; only the untouched
      // ones (equal to their source) lose their trailing blanks.
      if (o < out.lines.size() && out.lines[o] == original) {
        std::string l = StripTrailingBlanks(original);
        std::size_t p = 0;
        const int d = QuoteDepth(l, p);
        // The first pass copied this line without stuffing. Now that the text is flowed, a line
        // with its own leading blank needs one more, or UnflowLines would remove the original.
        if (!d && NeedsStuffing(l, false) && l != "-- ") l = " " + l;
        fixed.push_back(l);
        ++o;
        continue;
      }
      while (o < out.lines.size()) {
        const std::string& w = out.lines[o++];
        fixed.push_back(w);
        if (w.empty() || w.back() != ' ') break;
      }
    }
    out.lines = std::move(fixed);
  }
  return out;
}

std::vector<std::string> UnflowLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  bool joining = false;
  for (const std::string& raw : lines) {
    std::size_t prefixLength = 0;
    // The marks are counted before the stuffing goes, so a stuffed " >x" has depth 0 and is not
    // taken for a quote.
    const int depth = QuoteDepth(raw, prefixLength);
    std::string content = raw.substr(prefixLength);
    if (!content.empty() && content[0] == ' ') content.erase(0, 1);  // stuffing
    const bool soft = !content.empty() && content.back() == ' ' && raw != "-- ";
    std::string text = depth ? std::string(static_cast<std::size_t>(depth), '>') + " " + content : content;
    // A continuation adds its content without its own marks: "> one " and "> two" become "> one
    // two".
    if (joining && !out.empty()) out.back() += content;
    else out.push_back(text);
    joining = soft;
  }
  return out;
}
