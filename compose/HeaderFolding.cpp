/*
 * Splits a long header line at the last blank that keeps a piece within kFoldColumn, else at the
 * next blank after it. Blanks at a cut move to the following piece, so joining the pieces gives
 * the line back.
 */
#include "compose/HeaderFolding.h"

std::vector<std::string> FoldHeaderLine(std::string_view line) {
  std::vector<std::string> out;
  // Never fold inside the name or right after it.
  std::size_t minimum = line.find(':');
  minimum = minimum == std::string_view::npos ? 0 : minimum + 2;
  while (line.size() > kFoldColumn) {
    std::size_t cut = std::string_view::npos;
    for (std::size_t i = std::min(kFoldColumn, line.size() - 1); i > minimum; --i)
      if (line[i] == ' ' || line[i] == '\t') {
        cut = i;
        break;
      }
    if (cut == std::string_view::npos) {
      for (std::size_t i = std::max(kFoldColumn, minimum + 1); i < line.size(); ++i)
        if (line[i] == ' ' || line[i] == '\t') {
          cut = i;
          break;
        }
    }
    if (cut == std::string_view::npos) break;
    // The piece must hold more than blanks.
    std::size_t end = cut;
    while (end > minimum && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    if (end <= minimum) break;
    out.emplace_back(line.substr(0, end));
    line.remove_prefix(end);
    // A continuation starts with its blank at 0, and cutting there again would make no progress.
    minimum = 1;
  }
  out.emplace_back(line);
  return out;
}
