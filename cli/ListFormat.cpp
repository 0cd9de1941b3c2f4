/*
 * Chooses between columns and tab-separated lines and prints a list in the chosen form. For
 * columns, PrintList splits the lines into fields, measures the widest field of each column and
 * only then prints, so the whole list is held in memory.
 */
#include "cli/ListFormat.h"

#include <unistd.h>

#include <cstdio>

#include "cli/Command.h"

namespace cli {
namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', from);
    std::string field = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
    // The lists pad numbers for their tab stops; columns align them here.
    const std::size_t first = field.find_first_not_of(' '), last = field.find_last_not_of(' ');
    out.push_back(first == std::string::npos ? std::string() : field.substr(first, last - first + 1));
    // An empty line still gives one empty field, and a tab at the end gives a last empty one.
    if (tab == std::string::npos) return out;
    from = tab + 1;
  }
}

// Characters on the screen: UTF-8 continuation bytes take no room.
std::size_t Width(const std::string& text) {
  std::size_t n = 0;
  // An e with an acute accent is the bytes C3 A9: C3 counts, A9 & C0 is 80 and does not, so the
  // width is 1.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

bool TakeListFormat(std::vector<std::string>& args, ListFormat& format, std::string& reason) {
  format = isatty(STDOUT_FILENO) ? ListFormat::Table : ListFormat::Tsv;
  std::string value;
  // A --format with no value after it is not taken: it stays in args and the default above holds.
  if (!TakeOption(args, "--format", value)) return true;
  if (value == "table") {
    format = ListFormat::Table;
  } else if (value == "tsv") {
    format = ListFormat::Tsv;
  } else {
    reason = "--format takes table or tsv, not " + value;
    return false;
  }
  return true;
}

void PrintList(const std::vector<std::string>& heading, const std::vector<std::string>& lines, ListFormat format) {
  if (format == ListFormat::Tsv) {
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return;
  }
  std::vector<std::vector<std::string>> rows{heading};
  for (const std::string& line : lines) rows.push_back(Fields(line));
  std::vector<std::size_t> widths;
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Rows may differ in their number of fields, so the widths grow with the longest row.
      if (widths.size() <= i) widths.push_back(0);
      if (Width(row[i]) > widths[i]) widths[i] = Width(row[i]);
    }
  for (const auto& row : rows) {
    std::string out;
    for (std::size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      // In a column 5 wide, "ab" gets 5 - 2 + 2 = 5 blanks. The last field gets none, so lines do
      // not end in padding.
      if (i + 1 < row.size()) out.append(widths[i] - Width(row[i]) + 2, ' ');
    }
    std::printf("%s\n", out.c_str());
  }
}

}  // namespace cli
