/*
 * Turns an article record into one row of the articles list and builds the list's tab stops and
 * counter line. LiveServerSlots supplies the server columns, and FormatRow writes one character
 * per entry of that vector, so rows line up only when they are formatted with the same vector.
 * Nothing is kept between calls.
 */
#include "articles/ArticleRow.h"

#include <cstdio>

#include "articles/EncodedWords.h"
#include "foundation/Utils.h"
#include "servers/ServerTable.h"

std::vector<ServerSlot> LiveServerSlots() {
  std::vector<ServerSlot> columns;
  CServers* servers = TheServers();
  if (!servers) return columns;
  for (const SERVER* s : servers->LiveServers()) columns.push_back({s->Key, servers->SlotOfKey(s->Key)});
  return columns;
}

// The first match wins, so the order of the tests is the rule: an article both decoded and
// incomplete shows 'i', not 'd', and the test for a file hides the marked and deleted letters.
char StateLetter(const ARTICLE& a) {
  const std::uint32_t f = a.flags;
  const bool decoded = (f & ART_DECODED) != 0;
  if (f & ART_DECODING) return '%';
  if (f & ART_NO_BODY) return '0';
  if (f & ART_LENGTH_WRONG2) return decoded ? 'h' : 'H';
  if (f & ART_INCOMPLETE) return decoded ? 'i' : 'I';
  if (f & ART_LENGTH_WRONG) return decoded ? 'l' : 'L';
  if (decoded) return 'd';
  if (a.file) return 'X';
  if (f & ART_UNAVAILABLE) return 'x';
  if (f & ART_FETCH_QUEUED) return 'F';
  if (f & ART_MARKED) return 'M';
  if (f & ART_DELETED) return 'D';
  return ' ';
}

void FormatRow(const ArticleNode& node, const std::vector<ServerSlot>& servers, std::string& out) {
  const ARTICLE& a = node.art;
  out.clear();
  char buf[64];
  // With the top bit set, source is not read as server bits but printed whole, as eight hex
  // digits.
  if (a.source & 0x80000000u) {
    std::snprintf(buf, sizeof buf, "%08lX", static_cast<unsigned long>(a.source));
    out += buf;
  } else {
    for (const ServerSlot& s : servers) {
      // Later tests overwrite earlier ones: source beats expired, which beats servers. A source in
      // slot 2 shows 'C'.
      char c = '?';
      if (a.servers & s.key) c = 'x';
      if (a.expired & s.key) c = '-';
      if (a.source & s.key) c = static_cast<char>('A' + s.slot);
      out += c;
    }
  }
  out += '\t';
  out += StateLetter(a);
  char date[kDateTextSize];
  const char* dateText = (a.flags & ART_BAD_DATE) ? "(bad date)" : FormatShortDateTime(a.date, date);
  std::snprintf(buf, sizeof buf, "\t%s\t%5ld\t", dateText, static_cast<long>(a.lines));
  out += buf;
  // Encoded words decoded, cut by characters, not bytes.
  const std::string subject = DecodeHeaderText(SubjectOfArticle(node));
  out.append(CutCharacters(subject, 78));
  out += " \t";
  const std::string from = DecodeHeaderText(FromOf(node));
  out.append(CutCharacters(from, 30));
}

std::string FormatRow(const ArticleNode& node, const std::vector<ServerSlot>& servers) {
  std::string out;
  FormatRow(node, servers, out);
  return out;
}

std::vector<int> ArticleTabStops(int liveServers, int w) {
  // The servers column is at least 8 characters wide. With w = 8, 3 servers give first stops of
  // 64, 80 and 176; 10 servers move the first to 88.
  const int a = liveServers >= 7 ? liveServers + 1 : 8;
  const int offsets[10] = {0, 2, 14, 21, 51, 61, 71, 81, 91, 101};
  std::vector<int> stops;
  for (int o : offsets) stops.push_back((a + o) * w);
  return stops;
}

// Zero counters are left out, the total is not: (120, 3, 0, 45, 0) gives "  45 Shown, 3 Deleted,
// 120 Total Articles".
std::string StatusLine(int total, int deleted, int fetched, int shown, int selected) {
  std::string line;
  char buf[64];
  if (shown != 0) {
    std::snprintf(buf, sizeof buf, " %3ld Shown, ", static_cast<long>(shown));
    line += buf;
  }
  if (fetched != 0) {
    std::snprintf(buf, sizeof buf, "%ld Fetched, ", static_cast<long>(fetched));
    line += buf;
  }
  if (deleted != 0) {
    std::snprintf(buf, sizeof buf, "%ld Deleted, ", static_cast<long>(deleted));
    line += buf;
  }
  if (selected > 0) {
    std::snprintf(buf, sizeof buf, "%ld Selected, ", static_cast<long>(selected));
    line += buf;
  }
  std::snprintf(buf, sizeof buf, "%ld Total Articles", static_cast<long>(total));
  line += buf;
  return line;
}
