// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "articles/Articles.h"
#include "articles/ArticleRow.h"
#include "cli/ArticlesCli.h"
#include "cli/Command.h"
#include "cli/ListFormat.h"
#include "cli/CommandConnect.h"
#include "cli/Dump.h"
#include "foundation/Config.h"
#include "foundation/Utils.h"

namespace cli {
namespace {

// A server by key or name; a key outside the table (a reserve server's) is
// taken as it is.
bool FindServer(const std::string& text, CServers& servers, std::uint32_t& key, std::string& reason) {
  // The table is asked first, by key or name, and gives 0 when nothing matches; only then is the
  // text parsed as a bare key.
  key = FindServerKey(servers, text);
  if (!key && !ParseKey(text, key)) {
    reason = "no server " + text;
    return false;
  }
  // Parsing can succeed with the value 0, which is also the "not found" value above, so it is
  // refused separately.
  if (!key) {
    reason = "a server key is never 0";
    return false;
  }
  return true;
}

// Copies the user's file into a new work file, as a fetch would have left it.
bool TakeWorkFile(const std::string& path, std::uint32_t& number, std::string& reason) {
  std::ifstream in(UserPath(path), std::ios::binary);
  if (!in) {
    reason = "cannot read " + path;
    return false;
  }
  // The number comes from the configuration's own counter, and the caller hands it to the import,
  // which is given the number and not the path.
  number = static_cast<std::uint32_t>(TheConfig()->AllocateFileNumber());
  const std::string work = MakeNumberedFileName(TheConfig()->FilesDirectory(), static_cast<long>(number), "TMP", 'F');
  // The directory for the work file may not exist yet, and opening the stream would not create it.
  MakePathDirectories(work);
  std::ofstream out(work, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  if (!out) {
    reason = "cannot write " + work;
    return false;
  }
  return true;
}

// Shared by both import commands. It takes the options, opens the group's store, resolves the
// server, copies the user's file to a work file and lets the store import that. The options are
// checked before the store is opened, so a usage error changes nothing.
int ImportCommand(Context& context, bool wholeArticle) {
  auto& args = context.args;
  std::string group, server, count = "0", reason;
  if (!TakeOption(args, "--group", group)) return Fail("--group GROUP is required");
  if (!TakeOption(args, "--server", server)) return Fail("--server KEY is required");
  // For a whole article --count is not taken out, so it stays in `args` and fails the argument
  // count check below.
  if (!wholeArticle) TakeOption(args, "--count", count);
  long expected = 0;
  if (!ParseNumber(count, expected) || expected < 0) return Fail("--count takes a number");
  if (args.size() != 1) return Fail(wholeArticle ? "usage: import-article --group GROUP --server KEY FILE"
                                                 : "usage: import-overview --group GROUP --server KEY FILE [--count N]");
  StoreRun run;
  if (!run.Open(group, reason)) return Fail(reason);
  std::uint32_t key = 0, number = 0;
  if (!FindServer(server, run.Servers(), key, reason)) return Fail(reason);
  if (!TakeWorkFile(args[0], number, reason)) return Fail(reason);
  Articles& store = run.Store();
  // Remembered before the import, because the number of added articles is worked out from how far
  // nextId moves: from 120 to 123 gives added=3.
  const std::uint32_t firstId = store.Index().header.nextId;
  if (wholeArticle)
    store.ImportArticle(number, key);
  else
    store.ImportOverview(key, number, 1, static_cast<std::int32_t>(expected));
  // The import is worked off here; the index is only read for the totals once the store is idle.
  store.RunToIdle();
  // A save that failed during the import gets one more try here, and only a second failure is
  // reported.
  if (store.Index().saveFailed && store.Index().SaveNow() != 0)
    return Fail("the articles could not be saved; the store stays as it was before the import");
  std::printf("added=%u\ntotal=%d\n", store.Index().header.nextId - firstId, store.Index().total);
  // The id is printed only if nextId moved. An import that added nothing would otherwise name an
  // id that belongs to no article.
  if (wholeArticle && store.Index().header.nextId > firstId) std::printf("id=%u\n", firstId);
  return 0;
}

// A `Handler` receives only the context, so these two wrappers supply the flag that tells the
// imports apart.
int ImportOverview(Context& context) { return ImportCommand(context, false); }
int ImportArticle(Context& context) { return ImportCommand(context, true); }

// articles GROUP [--deleted] [--threaded]: the articles window's rows,
// oldest first or by threads.
int ArticlesCommand(Context& context) {
  const bool deleted = TakeFlag(context.args, "--deleted");
  const bool threaded = TakeFlag(context.args, "--threaded");
  ListFormat format;
  std::string reason;
  if (!TakeListFormat(context.args, format, reason)) return Fail(reason);
  if (context.args.size() != 1) return Fail("usage: articles GROUP [--deleted] [--threaded] [--format table|tsv]");
  StoreRun run;
  if (!run.Open(context.args[0], reason)) return Fail(reason);
  Articles& store = run.Store();
  // Both settings go in before `BuildList`, which makes the rows that the loop below walks.
  store.List().SetShowDeleted(deleted);
  store.List().SetThreaded(threaded);
  store.List().BuildList(true);
  const std::vector<ServerSlot> servers = LiveServerSlots();
  std::string row;
  std::vector<std::string> lines;
  // `Depth` takes a row position and not a node, so this counter has to advance once per shown
  // article, in step with the loop.
  int shownRow = 0;
  for (NodeRef r : store.List().Shown()) {
    const ArticleNode& node = *store.Index().Node(r);
    const ARTICLE& a = node.art;
    FormatRow(node, servers, row);
    // A reply's subject stands two blanks further in per level of its thread.
    if (const int depth = store.List().Depth(shownRow++)) {
      // Finds the start of the fourth tab-separated field's successor, the subject: Servers, Mark,
      // Date and Lines come before it. Each step moves `at` just past a tab, so after four of them
      // it stands on the subject's first character. At depth 2 four blanks go in there.
      std::size_t at = 0;
      int tabs = 0;
      while (tabs < 4 && (at = row.find('\t', at)) != std::string::npos) ++at, ++tabs;
      // A row with fewer than four tabs leaves `at` at npos, where an insert would throw; it is
      // printed without the indent.
      if (tabs == 4) row.insert(at, static_cast<std::size_t>(2 * depth), ' ');
    }
    // The id is put in front only now, since the tab count above is for a row without it. With the
    // id, the line has the seven columns named in the heading.
    lines.push_back(std::to_string(a.id) + "\t" + row);
  }
  PrintList({"Id", "Servers", "Mark", "Date", "Lines", "Subject", "From"}, lines, format);
  return 0;
}

// article GROUP ID: the fields of the Query Article dialog.
int ArticleCommand(Context& context) {
  long id = 0;
  if (context.args.size() != 2 || !ParseNumber(context.args[1], id) || id <= 0)
    return Fail("usage: article GROUP ID");
  StoreRun run;
  std::string reason;
  if (!run.Open(context.args[0], reason)) return Fail(reason);
  // The node belongs to the store in `run`, so it may be used only while `run` is alive.
  const ArticleNode* node = run.Store().FindNode(static_cast<std::uint32_t>(id));
  if (!node) return Fail("no article " + context.args[1]);
  const ARTICLE* a = &node->art;
  // The text fields are string views, which need not end in a zero byte, while %s needs one. The
  // temporary strings live until the printf call is done.
  auto text = [](std::string_view s) { return std::string(s); };
  std::printf("Group: %ld\nId: %lu\nFile: %lu\nFlags: %08lX\nServers: %08lX\nExpired: %08lX\nSource: %08lX\n",
              static_cast<long>(run.Store().Group()), static_cast<unsigned long>(a->id),
              static_cast<unsigned long>(a->file), static_cast<unsigned long>(a->flags),
              static_cast<unsigned long>(a->servers), static_cast<unsigned long>(a->expired),
              static_cast<unsigned long>(a->source));
  std::printf("Date: %08lX %s\nLines: %lu\nBytes: %lu\nHash: %u\nRoot: %u\nPart: %u of %u\n",
              static_cast<unsigned long>(a->date), FormatDateTime(a->date), static_cast<unsigned long>(a->lines),
              static_cast<unsigned long>(a->bytes), a->hash, a->root, a->part, a->parts);
  std::printf("Message-Id: %s\nReferences: %s\nSubject: %s\nFrom: %s\n", text(MessageIdOf(*node)).c_str(),
              text(ReferencesOf(*node)).c_str(), text(SubjectOfArticle(*node)).c_str(), text(FromOf(*node)).c_str());
  return 0;
}

// X<group>.DAT and .BAK as they are on disk, record by record.
int DumpArticles(const DumpInput& in, std::FILE* out) {
  // The header words are read at fixed offsets, four bytes apart, and the records start at
  // `kArticleHeaderBlock`.
  DumpNumber(out, "file-size", static_cast<long long>(in.bytes.size()));
  DumpHex(out, "signature", DumpU32(in, 0));
  const std::uint32_t version = DumpU32(in, 4);
  DumpNumber(out, "version", version);
  DumpNumber(out, "group", DumpU32(in, 8));
  DumpNumber(out, "nextId", DumpU32(in, 12));
  DumpNumber(out, "added", DumpU32(in, 16));
  DumpHex(out, "flags", DumpU32(in, 20));
  DumpNumber(out, "stamp", DumpU32(in, 24));
  // The low byte of the version decides the record spacing: with 0x0100 every record has one more
  // byte after its text, with 0x0101 it has none.
  const bool extraByte = (version & 0xFF) == 0;
  std::size_t at = kArticleHeaderBlock;
  // Stops when less than a record prefix is left, so a file without a terminator ends the dump
  // with no terminator-offset line.
  for (int n = 0; at + kArticleRecordPrefix <= in.bytes.size(); ++n) {
    const std::uint16_t length = DumpU16(in, at);
    if (length == 0) {
      DumpNumber(out, "terminator-offset", static_cast<long long>(at));
      break;
    }
    std::fprintf(out, "[record %d]\n", n);
    DumpNumber(out, "offset", static_cast<long long>(at));
    DumpNumber(out, "textLength", length);
    // The fixed fields are counted from behind the two-byte text length.
    const std::size_t f = at + 2;
    static const char* const kWords[] = {"id", "servers", "expired", "source", "flags",
                                         "file", "date", "lines", "bytes"};
    // Nine four-byte words fill offsets 0 to 35, which is why root follows at 36. For example, i =
    // 5 reads the file number at offset 20.
    for (int i = 0; i < 9; ++i) {
      std::uint32_t v = DumpU32(in, f + 4u * i);
      // Words 1 to 4 (servers, expired, source, flags) are printed in hex, the others as plain
      // numbers.
      if (i >= 1 && i <= 4)
        DumpHex(out, kWords[i], v);
      else
        DumpNumber(out, kWords[i], v);
    }
    DumpNumber(out, "root", DumpU16(in, f + 36));
    DumpNumber(out, "hash", DumpU16(in, f + 38));
    DumpNumber(out, "part", DumpU8(in, f + 40));
    DumpNumber(out, "parts", DumpU8(in, f + 41));
    // Each of the four texts has a one-byte length, so none can be given as longer than 255.
    const std::size_t lengths[4] = {DumpU8(in, f + 42), DumpU8(in, f + 43), DumpU8(in, f + 44), DumpU8(in, f + 45)};
    static const char* const kParts[] = {"messageId", "references", "subject", "from"};
    std::size_t t = at + kArticleRecordPrefix;
    for (int i = 0; i < 4; ++i) {
      DumpField(out, kParts[i], DumpText(in, t, lengths[i]));
      // Each text is followed by one byte that its length leaves out: a message id of length 20
      // puts the references 21 bytes further on.
      t += lengths[i] + 1;
    }
    // The step uses the record's total text length and not `t`, so text lengths that do not add up
    // garble one record without shifting the next.
    at += kArticleRecordPrefix + length + (extraByte ? 1 : 0);
  }
  return 0;
}

Registration importOverviewReg("import-overview",
                               "import-overview --group GROUP --server KEY FILE [--count N]  (imports overview "
                               "lines as if fetched from the server)",
                               ImportOverview,
    "quorvel-cli import-overview --group misc.test --server 40000000 overview.txt");
Registration importArticleReg("import-article",
                              "import-article --group GROUP --server KEY FILE  (imports a whole article)",
                              ImportArticle,
    "quorvel-cli import-article --group misc.test --server 40000000 article.txt");
Registration articlesReg("articles", "articles GROUP [--deleted] [--threaded] [--format table|tsv]  (id, tab and row of each article, oldest first "
                         "or by threads)",
                         ArticlesCommand,
    "quorvel-cli articles misc.test --format tsv");
Registration articleReg("article", "article GROUP ID  (the fields of the Query Article dialog)", ArticleCommand,
    "quorvel-cli article misc.test 12");
// The data file and its backup share one signature and one layout, so the same dumper is
// registered for both name patterns.
DumperRegistration datDumper(kArticlesSignature, "X*.DAT", DumpArticles);
DumperRegistration bakDumper(kArticlesSignature, "X*.BAK", DumpArticles);

}  // namespace
}  // namespace cli
