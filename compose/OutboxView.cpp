// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include "compose/OutboxView.h"

#include <cstdio>

#include "foundation/Config.h"
#include "foundation/Utils.h"

// The first column holds the e-mail mark and one mark per server, so it grows with the table from
// seven servers on. With 10 servers and a zero 8 wide, a is 11 and the stops are 88, 120, 216, 272
// and 512, then five more 80 apart.
std::vector<int> OutboxTabStops(int servers, int zeroWidth) {
  const int a = servers >= 7 ? servers + 1 : 8;
  std::vector<int> stops = {a * zeroWidth, (a + 4) * zeroWidth, (a + 16) * zeroWidth, (a + 23) * zeroWidth,
                            (a + 53) * zeroWidth};
  for (int i = 0; i < 5; ++i) stops.push_back(stops.back() + 10 * zeroWidth);
  return stops;
}

// Without a server table the list is empty and lines show just the e-mail mark. The slot is stored
// with the key so that OutboxLine needs no table lookup.
std::vector<OutboxServerColumn> OutboxServerColumns() {
  std::vector<OutboxServerColumn> columns;
  CServers* table = TheServers();
  if (!table) return columns;
  for (const SERVER* s : table->LiveServers()) columns.push_back({s->Key, table->SlotOfKey(s->Key)});
  return columns;
}

std::string OutboxLine(const OutboxItem& item, const std::vector<OutboxServerColumn>& servers) {
  const OUTBOXITEM& r = item.rec;
  std::string line;
  // The strongest state wins: a failure hides an attempt, and an attempt hides a destination still
  // waiting.
  if (r.Failed & kEmailDestination) line += '!';
  else if (r.Attempted & kEmailDestination) line += 'E';
  else if (r.Destinations & kEmailDestination) line += '?';
  else line += '-';
  for (const OutboxServerColumn& s : servers) {
    // Later tests overwrite earlier ones, giving the same precedence as the e-mail mark. An
    // attempted server in slot 2 shows as 'C', or as '!' once its Failed bit is set.
    char c = '-';
    if (r.Destinations & s.key) c = '?';
    if (r.Attempted & s.key) c = static_cast<char>('A' + s.slot);
    if (r.Failed & s.key) c = '!';
    line += c;
  }
  line += '\t';
  if (!item.Unsent()) line += 'X';
  if (r.Failed) line += 'E';
  if (item.Draft()) line += 'I';
  if (item.Deleted()) line += 'D';
  line += '\t';
  line += r.Created ? FormatShortDateTime(r.Created) : "never";
  char lines[32];
  std::snprintf(lines, sizeof lines, "\t%5ld\t", static_cast<long>(r.Lines));
  line += lines;
  line += item.Subject().substr(0, 78);
  line += " \t";
  line += item.Destination().substr(0, 60);
  return line;
}

std::string OutboxStatusLine(const OutboxCounts& c) {
  char part[64];
  std::string line;
  if (c.shown) {
    std::snprintf(part, sizeof part, " %3ld Shown, ", static_cast<long>(c.shown));
    line += part;
  }
  if (c.deleted) line += std::to_string(c.deleted) + " Deleted, ";
  if (c.drafts) line += std::to_string(c.drafts) + " Draft, ";
  if (c.unsent) line += std::to_string(c.unsent) + " UnSent, ";
  line += std::to_string(c.total) + " Total Articles";
  return line;
}

namespace {

// An attempt time of 0 leaves the status column empty. Otherwise a stored reply text takes
// precedence over the generic wording.
std::string DestinationLine(const OutboxItem& item, std::uint32_t bit, const std::string& name) {
  const std::uint32_t when = item.rec.AttemptTimes[DestinationIndex(bit)];
  std::string line = name + "\t" + FormatShortDateTime(when) + "\t";
  if (when) {
    const std::string& text = item.StatusText(bit);
    if (!text.empty()) line += text;
    else if (item.rec.Failed & bit) line += "*** error ***";
    else line += "*** success ***";
  }
  return line;
}

}  // namespace

OutboxQuery QueryOutboxItem(const OutboxItem& item) {
  const OUTBOXITEM& r = item.rec;
  OutboxQuery q;
  q.subject = item.Subject();
  // Items flagged as e-mail but not as a post count as mail even when their destination bits say
  // otherwise.
  const bool mailOnly = r.Destinations == kEmailDestination || ((r.Flags & kItemEmail) && !(r.Flags & kItemPost));
  q.destinationLabel = mailOnly ? "To:" : "Newsgroups:";
  q.destination = item.Destination();
  q.messageId = item.MessageId();
  q.id = r.Id;
  q.file = r.FileNumber;
  q.flags = r.Flags & ~kItemChanged;
  q.servers = r.Destinations;
  q.sent = r.Attempted;
  q.failed = r.Failed;
  q.firstPosted = r.Created;
  q.firstPostedText = FormatShortDateTime(r.Created);
  q.lastPosted = r.LastSent;
  q.lastPostedText = FormatShortDateTime(r.LastSent);
  q.lines = r.Lines;
  q.bytes = r.Bytes;
  if (r.Destinations & kEmailDestination) {
    const std::string smtp = TheConfig() ? FieldText(TheConfig()->Record().SmtpServer) : std::string();
    q.destinations.push_back(DestinationLine(item, kEmailDestination, smtp));
  }
  CServers* table = TheServers();
  // Visits bits 30 down to 0, so servers come out by descending key; the shift past bit 0 makes
  // key zero and ends the loop.
  for (std::uint32_t key = 0x40000000u; key; key >>= 1) {
    if (!(r.Destinations & key)) continue;
    const SERVER* s = table ? table->FindServer(key) : nullptr;
    // A server no longer in the table is still listed, under its formatted key.
    q.destinations.push_back(DestinationLine(item, key, s ? FieldText(s->Name) : FormatKey(key)));
  }
  if (item.Draft()) {
    // Drafts get two extra rows, so the list can be longer than the number of destinations.
    q.destinations.emplace_back();
    q.destinations.emplace_back("  *** draft message ***");
  }
  return q;
}
