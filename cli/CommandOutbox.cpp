// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include <cctype>
#include <cstdio>

#include "cli/Command.h"
#include "cli/CommandConnect.h"
#include "cli/Dump.h"
#include "cli/ServersCli.h"
#include "comm/CommManager.h"
#include "compose/OutboxCommands.h"
#include "compose/OutboxRecord.h"
#include "compose/OutboxStore.h"
#include "compose/OutboxView.h"
#include "core/Core.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"

namespace cli {
namespace {

constexpr const char* kUsage =
    "outbox [--deleted] | add FILE [--draft] | query ID | send [ID...] [--timeout S] | resend ID... [--timeout S] | "
    "delete|undelete|purge ID... | cancel ID [--write-only] [--timeout S] | properties [--delete-when-sent on|off] "
    "[--expire-posted N] [--expire-failed N] [--expire-shown N] [--expire-deleted N]  (the outbox; resend and cancel "
    "ask their questions: --yes)";

// Checks the arguments from index from onward against the store and appends them to ids in the
// order given, duplicates included. It stops at the first bad one with reason set, leaving the
// earlier ids in the list, so callers must give up on false. On true, FindById has found an item
// for each id, which Send and OutboxCommand rely on when they dereference its result.
bool TakeIds(const std::vector<std::string>& args, std::size_t from, const OutboxStore& store,
             std::vector<std::uint32_t>& ids, std::string& reason) {
  for (std::size_t i = from; i < args.size(); ++i) {
    long n = 0;
    if (!ParseNumber(args[i], n) || n <= 0 || !store.FindById(static_cast<std::uint32_t>(n))) {
      reason = "no outbox item " + args[i];
      return false;
    }
    ids.push_back(static_cast<std::uint32_t>(n));
  }
  return true;
}

// Prints one line per item and then a status line. The same deleted switch goes to Counts, so that
// the totals match the items listed.
int List(OutboxStore& store, bool deleted) {
  const auto servers = OutboxServerColumns();
  for (const OutboxItem& item : store.Items()) {
    if (item.Deleted() && !deleted) continue;
    std::printf("%u\t%s\n", item.Id(), OutboxLine(item, servers).c_str());
  }
  std::printf("%s\n", OutboxStatusLine(store.Counts(deleted)).c_str());
  return 0;
}

int Query(const OutboxItem& item) {
  const OutboxQuery q = QueryOutboxItem(item);
  std::printf("Subject: %s\n%s %s\nMessage-Id: %s\n", q.subject.c_str(), q.destinationLabel.c_str(),
              q.destination.c_str(), q.messageId.c_str());
  std::printf("Id: %u\nFile: %u\nFlags: %08X\nServers: %08X\nSent: %08X\nFailed: %08X\n", q.id, q.file, q.flags,
              q.servers, q.sent, q.failed);
  std::printf("First posted: %08X %s\nLast posted: %08X %s\nLines: %u\nBytes: %u\n", q.firstPosted,
              q.firstPostedText.c_str(), q.lastPosted, q.lastPostedText.c_str(), q.lines, q.bytes);
  std::printf("Server\tDate\tStatus\n");
  for (const std::string& line : q.destinations) std::printf("%s\n", line.c_str());
  return 0;
}

// Serves a connection until the queued work is done; 1 when any
// destination failed or was left untried.
int Serve(CommRun& run, int timeout, const std::vector<std::uint32_t>& watched) {
  // The run's own code is kept aside and takes precedence at the end; the checks below only decide
  // between 0 and 1 when it is zero.
  int rc = run.Run(timeout);
  // The items' own state decides: a server that already held an item
  // handed over before counts as a success there.
  bool failed = false;
  // With no items to watch, the replies are all there is to judge by. Dividing by 100 keeps the
  // reply class: 240 gives 2 and passes, 441 gives 4 and fails.
  if (watched.empty())
    for (const auto& [destination, code] : run.Results()) failed |= code / 100 != 2;
  // An item that is no longer in the store is passed over, not counted as a failure. One that is
  // still there fails the command if a destination is untried or its Failed mask is not zero.
  for (std::uint32_t id : watched)
    if (const OutboxItem* item = run.Outbox().FindById(id); item && (item->Untried() || item->rec.Failed)) failed = true;
  return rc ? rc : failed ? 1 : 0;
}

// The ids that a plain send is expected to deal with: neither drafts nor deleted items, and with
// at least one destination still untried. Send hands this list to Serve as the items to watch.
std::vector<std::uint32_t> Waiting(const OutboxStore& store) {
  std::vector<std::uint32_t> ids;
  for (const OutboxItem& item : store.Items())
    if (!item.Draft() && !item.Deleted() && item.Untried()) ids.push_back(item.Id());
  return ids;
}

// Serves both verbs. Resend needs ids and goes through OutboxCommands; send with ids dispatches
// just those; send without ids takes whatever is waiting. All three paths leave in ids the items
// whose final state Serve then turns into the exit code.
int Send(Context& context, bool resend) {
  int timeout = 0;
  if (!TakeTimeout(context.args, timeout)) return Fail("--timeout takes seconds");
  CommRun run;
  std::string reason;
  if (!run.Open(reason)) return Fail(reason);
  std::vector<std::uint32_t> ids;
  // Starts at index 1 because args[0] is still the verb.
  if (!TakeIds(context.args, 1, run.Outbox(), ids, reason)) return Fail(reason);
  if (resend && ids.empty()) return Fail("usage: outbox resend ID... [--timeout SECONDS]");
  run.Comm().Connect(false);
  if (resend) {
    OutboxCommands commands(run.Outbox());
    commands.Resend(ids);
  } else if (ids.empty()) {
    // The list is taken before SendPending, so the items to be judged are fixed before sending can
    // change which of them count as untried.
    ids = Waiting(run.Outbox());
    run.Outbox().SendPending();
  } else {
    // Only the destinations not yet tried are passed on. FindById is dereferenced without a test
    // because TakeIds has just found each id in this store.
    for (std::uint32_t id : ids) run.Outbox().Dispatch(id, run.Outbox().FindById(id)->Untried());
  }
  // Only a plain send with nothing waiting gets here with an empty list, since resend without ids
  // was refused above. That is a success, not an error.
  if (ids.empty()) {
    std::printf("nothing to send\n");
    return 0;
  }
  return Serve(run, timeout, ids);
}

// Writes a cancel message for one outbox item and, unless --write-only is given, sends it at once.
// With --write-only there is no connection and no Serve, so the file's name is the whole result.
int Cancel(Context& context) {
  int timeout = 0;
  if (!TakeTimeout(context.args, timeout)) return Fail("--timeout takes seconds");
  const bool writeOnly = TakeFlag(context.args, "--write-only");
  CommRun run;
  std::string reason;
  if (!run.Open(reason)) return Fail(reason);
  std::vector<std::uint32_t> ids;
  if (!TakeIds(context.args, 1, run.Outbox(), ids, reason)) return Fail(reason);
  if (ids.size() != 1) return Fail("usage: outbox cancel ID [--write-only] [--timeout SECONDS]");
  if (!writeOnly) run.Comm().Connect(false);
  OutboxCommands commands(run.Outbox());
  // Zero means no message was written, for whatever reason; otherwise the value is the number of
  // the file that holds it.
  const long number = commands.Cancel(ids, !writeOnly);
  if (!number) return Fail("no cancel message written");
  // The number is padded to seven digits: 42 prints as F0000042.PST.
  std::printf("cancel F%07ld.PST\n", number);
  // The empty watch list makes Serve judge by the reply codes, as the cancel message is not one of
  // the items named on the command line.
  return writeOnly ? 0 : Serve(run, timeout, {});
}

// Reads an optional count of days from 0 to 100000. When the option is absent it returns true and
// leaves days alone, so the caller's current value stands; false means a bad value, with reason
// set.
bool TakeDays(std::vector<std::string>& args, const char* name, std::uint32_t& days, std::string& reason) {
  std::string value;
  if (!TakeOption(args, name, value)) return true;
  long n = 0;
  if (!ParseNumber(value, n) || n < 0 || n > 100000) return reason = std::string(name) + " takes days", false;
  days = static_cast<std::uint32_t>(n);
  return true;
}

// Changes the properties named by options and prints the resulting set; with no options it only
// prints. The locals start from the stored header, so an option left out keeps its present value.
int Properties(std::vector<std::string>& args, OutboxStore& store) {
  const OUTBOXHDR& h = store.Header();
  bool deleteWhenSent = (h.Flags & kOutboxDeleteWhenSent) != 0;
  std::uint32_t posted = h.ExpirePosted, failed = h.ExpireFailed, shown = h.ExpireShown, deleted = h.ExpireDeleted;
  std::string value, reason;
  // Must be worked out before the options are taken from args, since afterwards only the verb is
  // left and a change could not be told from a plain query.
  const bool change = args.size() > 1;
  if (TakeOption(args, "--delete-when-sent", value)) {
    if (value != "on" && value != "off") return Fail("--delete-when-sent takes on or off");
    deleteWhenSent = value == "on";
  }
  if (!TakeDays(args, "--expire-posted", posted, reason) || !TakeDays(args, "--expire-failed", failed, reason) ||
      !TakeDays(args, "--expire-shown", shown, reason) || !TakeDays(args, "--expire-deleted", deleted, reason))
    return Fail(reason);
  // Anything besides the verb is an unknown argument. The test comes before SetProperties, so a
  // misspelt option changes nothing.
  if (args.size() != 1) return Fail(std::string("usage: ") + kUsage);
  if (change) store.SetProperties(deleteWhenSent, posted, failed, shown, deleted);
  std::printf("Delete messages when sent: %s\nExpire Posted messages after: %u\nExpire Failed messages after: %u\n"
              "Expire Shown messages after: %u\nExpire Deleted messages after: %u\n",
              deleteWhenSent ? "on" : "off", posted, failed, shown, deleted);
  return 0;
}

// Only the text is lowered, so prefix must be given in lower case. A text shorter than the prefix
// does not match, and the cast keeps bytes above 127 from reaching tolower as negative values.
bool StartsNoCase(const std::string& text, const char* prefix) {
  for (std::size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// The nameLength includes the colon: "Subject:  Hi" with 8 gives "Hi". Callers match the prefix
// first, so nameLength cannot exceed the line; a header with no value gives an empty string.
// Trailing blanks stay.
std::string HeaderValue(const std::string& line, std::size_t nameLength) {
  std::size_t at = nameLength;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return line.substr(at);
}

// A prepared post file (first line "IHAVE <id>", then the article) becomes
// an outbox item: to the posting servers when it has Newsgroups, by e-mail
// when it has To, Cc or Bcc.
int Add(std::vector<std::string>& args, OutboxStore& store) {
  const bool draft = TakeFlag(args, "--draft");
  if (args.size() != 2) return Fail("usage: outbox add FILE [--draft]");
  CConfig* config = TheConfig();
  CFileIO in;
  if (in.Open(UserPath(args[1]), ReadShared)) return Fail("cannot read " + args[1]);
  // The lower bound of 0 keeps a negative size from turning into an enormous length when it is
  // cast to size_t.
  std::string text(static_cast<std::size_t>(std::max<std::int64_t>(0, in.GetSize())), '\0');
  if (in.Read(text.data(), text.size())) return Fail("cannot read " + args[1]);
  OUTBOXITEM item{};
  OutboxStrings strings;
  bool headers = true;
  // Here n is the line number and at the start of the next line. A last line without a newline
  // ends at text.size(), and the end + 1 below then stops the loop.
  for (std::size_t at = 0, n = 0; at < text.size(); ++n) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Lines ending in CR LF and in a bare LF are read alike; without this a CR would stay in the
    // values and the blank line after the headers would not look empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    if (n == 0) {
      // The first line is never read as a header, whatever it holds. Without the "IHAVE " prefix
      // the id stays empty and a Message-ID header may supply it.
      if (line.rfind("IHAVE ", 0) == 0) strings.messageId = line.substr(6);
    } else if (!headers) {
      ++item.Lines;
    } else if (line.empty()) {
      // The first blank line ends the headers and is not counted in Lines itself; later blank
      // lines are part of the body and are.
      headers = false;
    } else if (StartsNoCase(line, "newsgroups:")) {
      item.Flags |= kItemPost;
      // Assigned without a test, so the newsgroups replace a To value seen earlier, while the To
      // branch gives way to newsgroups. The result is the same in either order.
      strings.destination = HeaderValue(line, 11);
    } else if (StartsNoCase(line, "to:") || StartsNoCase(line, "cc:") || StartsNoCase(line, "bcc:")) {
      item.Flags |= kItemEmail;
      // Cc and Bcc set the e-mail flag but supply no destination text.
      if (strings.destination.empty() && StartsNoCase(line, "to:")) strings.destination = HeaderValue(line, 3);
    } else if (StartsNoCase(line, "subject:")) {
      strings.subject = HeaderValue(line, 8);
    } else if (StartsNoCase(line, "message-id:") && strings.messageId.empty()) {
      strings.messageId = HeaderValue(line, 11);
    }
  }
  in.Close();
  if (!(item.Flags & (kItemPost | kItemEmail))) return Fail(args[1] + " has no Newsgroups, To, Cc or Bcc line");
  const std::uint32_t posting = TheServers() ? TheServers()->PostingMask() : 0;
  if (item.Flags & kItemPost) {
    if (!posting) return Fail("no server has \"Post Here\"");
    // Both flags may be set, so a message with Newsgroups and To gets the posting servers and the
    // e-mail destination in one mask.
    item.Destinations |= posting;
  }
  if (item.Flags & kItemEmail) item.Destinations |= kEmailDestination;
  // The number is allocated only after the checks above, so a file refused for its headers or for
  // want of a posting server uses none up.
  const long number = config->AllocateFileNumber();
  const std::string path = MakeNumberedFileName(config->FilesDirectory(), number, "OUT", 'F');
  CFileIO out;
  // Each call returns nonzero on failure and the chain stops at the first. The file is synced and
  // closed before AddItem, so the outbox does not come to name a file that was not fully written.
  if (out.Open(path, CreateWrite) || out.Write(text.data(), text.size()) || out.Sync() || out.Close())
    return Fail("cannot write " + path);
  item.FileNumber = static_cast<std::uint32_t>(number);
  // The size of the whole file, with the IHAVE line and the headers, whereas Lines covers the body
  // only.
  item.Bytes = static_cast<std::uint32_t>(text.size());
  item.Flags |= draft ? kItemDraft : kItemSubmitted;
  const OutboxItem* added = store.AddItem(item, strings);
  // A store still marked as changed after AddItem has not been saved, so that counts as failure
  // even though the item exists in memory.
  if (!added || store.IsChanged()) return Fail("cannot save OUTBOX.DAT");
  std::printf("%u\n", added->Id());
  return 0;
}

// Send, resend and cancel branch off first because they open a CommRun of their own; the other
// verbs work on the outbox of a Core started here. Delete, undelete and purge share the check at
// the end, where a store still marked as changed means the save failed.
int OutboxCommand(Context& context) {
  std::vector<std::string>& args = context.args;
  const std::string verb = args.empty() ? std::string() : args.front();
  if (verb == "send") return Send(context, false);
  if (verb == "resend") return Send(context, true);
  if (verb == "cancel") return Cancel(context);
  core::Core core;
  std::string reason;
  if (!core.Start(reason)) return Fail(reason);
  OutboxStore& store = core.Outbox();
  // With no verb, --deleted itself arrives in the verb's place, so a verb that is not empty here
  // means that deleted items are to be shown.
  if (verb.empty() || verb == "--deleted") return args.size() > 1 ? Fail(kUsage) : List(store, !verb.empty());
  if (verb == "properties") return Properties(args, store);
  if (verb == "add") return Add(args, store);
  std::vector<std::uint32_t> ids;
  if (!TakeIds(args, 1, store, ids, reason)) return Fail(reason);
  if (ids.empty()) return Fail(std::string("usage: ") + kUsage);
  if (verb == "query") return ids.size() == 1 ? Query(*store.FindById(ids.front())) : Fail("usage: outbox query ID");
  if (verb == "delete") store.MarkDeleted(ids);
  else if (verb == "undelete") store.Undelete(ids);
  else if (verb == "purge") store.Purge(ids);
  else return Fail(std::string("usage: ") + kUsage);
  return store.IsChanged() ? Fail("cannot save OUTBOX.DAT") : 0;
}

Registration reg("outbox", kUsage, OutboxCommand,
                 "quorvel-cli outbox send --timeout 120");

// OUTBOX.DAT as it is on disk: the header, then each item with its strings.
int DumpOutbox(const DumpInput& in, std::FILE* out) {
  DumpNumber(out, "file-size", static_cast<long long>(in.bytes.size()));
  const char* headerNames[] = {"signature", "version", "count", "next-id", "date",
                               "flags", "expire-deleted", "expire-posted", "expire-failed", "expire-shown"};
  // The header opens with ten 32-bit words, at offsets 0 to 36.
  for (int i = 0; i < 10; ++i) DumpHex(out, headerNames[i], DumpU32(in, static_cast<std::size_t>(4 * i)));
  const char* itemNames[] = {"id", "file", "created", "last-sent", "lines", "bytes",
                             "destinations", "attempted", "failed", "flags"};
  std::size_t at = kOutboxHeaderBlock;
  // An item is a 16-bit length, a fixed part of kOutboxItemStored bytes and a string area of that
  // length. A length of zero ends the list; the header's count is printed but does not steer the
  // loop.
  for (int n = 0;; ++n) {
    if (at + 2 > in.bytes.size()) {
      std::fprintf(out, "error=no terminator at %zu\n", at);
      return 1;
    }
    const std::size_t length = DumpU16(in, at);
    if (length == 0) {
      DumpNumber(out, "terminator", static_cast<long long>(at));
      return 0;
    }
    // The whole item must lie within the file before anything of it is printed, which also keeps
    // the reads of its fixed part in bounds.
    if (at + 2 + kOutboxItemStored + length > in.bytes.size()) {
      std::fprintf(out, "error=item %d runs past the end\n", n);
      return 1;
    }
    std::fprintf(out, "[record %d]\n", n);
    DumpNumber(out, "position", static_cast<long long>(at));
    DumpNumber(out, "string-area", static_cast<long long>(length));
    const std::size_t fixed = at + 2;
    for (int i = 0; i < 10; ++i) {
      const std::uint32_t v = DumpU32(in, fixed + static_cast<std::size_t>(4 * i));
      // The first six fields are printed as decimal numbers; the last four, from destinations on,
      // are masks and flags and read better in hex.
      if (i >= 6) DumpHex(out, itemNames[i], v);
      else DumpNumber(out, itemNames[i], v);
    }
    // The string lengths start 168 bytes into the fixed part, one byte for each string.
    const std::size_t lengths = fixed + 180 - 12;
    std::size_t text = fixed + kOutboxItemStored;
    for (int i = 0; i < kOutboxStrings; ++i) {
      const std::size_t len = DumpU8(in, lengths + static_cast<std::size_t>(i));
      if (len) {
        // Strings from kStrStatus on have a time in an array that follows the ten words: the first
        // at offset 40, the next at 44. A zero time is not printed.
        const std::uint32_t time = i >= kStrStatus ? DumpU32(in, fixed + 40 + 4 * static_cast<std::size_t>(i - kStrStatus)) : 0;
        std::string name = "string-" + std::to_string(i);
        if (time) DumpNumber(out, ("attempt-" + std::to_string(i - kStrStatus)).c_str(), time);
        DumpField(out, name.c_str(), DumpText(in, text, len));
      }
      // The strings lie end to end without separators, so the position moves on by each length; an
      // empty string takes no room but keeps its index.
      text += len;
    }
    // The next item is found from the stored length, not from the sum of the strings, so spare
    // bytes at the end of the area do not shift what follows.
    at = fixed + kOutboxItemStored + length;
  }
}

DumperRegistration dumper(kOutboxSignature, nullptr, DumpOutbox);

}  // namespace
}  // namespace cli
