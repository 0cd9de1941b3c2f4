#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "articles/ArticleNode.h"

// The text of one row of the articles window, its columns' tab stops and
// the status line.

// One live server of the server table, in slot order.
struct ServerSlot {
  std::uint32_t key;
  int slot;  // counting deleted slots; names the source letter 'A' + slot
};
// The live servers of the server table (none without one).
std::vector<ServerSlot> LiveServerSlots();

// The one-letter state of an article: '%', '0', 'h'/'H', 'i'/'I', 'l'/'L',
// 'd', 'X', 'x', 'F', 'M', 'D' or a blank.
char StateLetter(const ARTICLE& a);
// Servers column, tab, state letter, tab, date, tab, lines, tab, subject
// (78 characters at most), blank, tab, From (30 at most); subject and From
// with their encoded words decoded, as UTF-8.
std::string FormatRow(const ArticleNode& node, const std::vector<ServerSlot>& servers);
void FormatRow(const ArticleNode& node, const std::vector<ServerSlot>& servers, std::string& out);

// The ten tab stops in pixels for `liveServers` servers and character width w.
std::vector<int> ArticleTabStops(int liveServers, int w);
constexpr const char* kArticleListHeading = "Servers\t\tDate\tLines\tSubject\tFrom";

// The status line of the counters.
std::string StatusLine(int total, int deleted, int fetched, int shown, int selected);
