#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compose/OutboxStore.h"

struct SERVER;

// What the outbox window shows, as text: the column titles, one line per
// item, the status line and the Query Outbox Article fields.

constexpr const char* kOutboxTitle = "Outbox posts and EMail";
constexpr const char* kOutboxColumnTitles = "Servers\t\tDate\tLines\tSubject\tGroups / To:";

// The ten tab stops for a number of servers and the width of "0".
std::vector<int> OutboxTabStops(int servers, int zeroWidth);

// "E-mail mark, one character per live server, tab, item marks, tab, date,
// tab, lines, tab, subject, tab, Newsgroups or To". servers: the live
// servers in table order with their table slots.
struct OutboxServerColumn {
  std::uint32_t key;
  int slot;
};
std::vector<OutboxServerColumn> OutboxServerColumns();
std::string OutboxLine(const OutboxItem& item, const std::vector<OutboxServerColumn>& servers);

// " %3ld Shown, %ld Deleted, %ld Draft, %ld UnSent, %ld Total Articles", the
// parts with a zero count left out (the total always there).
std::string OutboxStatusLine(const OutboxCounts& counts);

// The Query Outbox Article dialog's fields.
struct OutboxQuery {
  std::string subject, destinationLabel, destination, messageId;
  std::uint32_t id = 0, file = 0, flags = 0, servers = 0, sent = 0, failed = 0;
  std::uint32_t firstPosted = 0, lastPosted = 0;
  std::string firstPostedText, lastPostedText;
  std::uint32_t lines = 0, bytes = 0;
  // "name\tdate\tstatus" per destination, e-mail first, then servers by key.
  std::vector<std::string> destinations;
};
OutboxQuery QueryOutboxItem(const OutboxItem& item);
