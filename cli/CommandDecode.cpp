// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "cli/ServersCli.h"
#include "core/Core.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ArticleStoreFactory.h"
#include "decoder/DecodeFiles.h"
#include "decoder/DecodeSelected.h"
#include "decoder/Decoder.h"
#include "cli/Command.h"
#include "cli/CommandConnect.h"
#include "cli/DecodeReport.h"
#include "decoder/ManualDecode.h"
#include "foundation/Config.h"

namespace {

// An absent option returns true and leaves value alone, so the caller's default stands. False
// comes only with problem filled in.
bool TakeNumber(std::vector<std::string>& args, const std::string& name, int low, int high, int& value,
                std::string& problem) {
  std::string text;
  if (!cli::TakeOption(args, name, text)) return true;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // strtol turns empty text into 0 with nothing left over, so it needs its own test. With --skip
  // and its range 0 to 255, "12x" fails on the leftover x and "256" on the range.
  if (text.empty() || *end || v < low || v > high) {
    problem = name + " wants a number from " + std::to_string(low) + " to " + std::to_string(high);
    return false;
  }
  value = static_cast<int>(v);
  return true;
}

// The collision rules by name, in the order of the group's setting.
bool TakeCollision(std::vector<std::string>& args, int& value, std::string& problem) {
  // The index is the value stored, so "overwrite" gives 2. Reordering the names would change what
  // each one selects.
  static const char* const names[] = {"rename", "rename-extension", "overwrite", "skip"};
  std::string text;
  if (!cli::TakeOption(args, "--collision", text)) return true;
  for (int i = 0; i < 4; ++i)
    if (text == names[i]) {
      value = i;
      return true;
    }
  problem = "--collision takes rename, rename-extension, overwrite or skip, not " + text;
  return false;
}

// Returns -1 for an unknown name, which the caller tests for. "auto" maps to kModeNone, and that
// in turn makes the job automatic.
int ModeNumber(const std::string& name) {
  static const struct {
    const char* name;
    int mode;
  } modes[] = {{"auto", kModeNone},     {"base64", kModeBase64}, {"uu", kModeUU},
               {"xx", kModeXX},         {"binary", kModeBinary}, {"binhex", kModeBinHex},
               {"yenc", kModeYenc}};
  for (const auto& m : modes)
    if (name == m.name) return m.mode;
  return -1;
}

// Stored articles of a group through the Decode command's grouping, or
// with `manual` as one stream in the given order.
int DecodeStored(const std::string& groupText, const std::vector<std::string>& idTexts, DecodeJob job, bool manual) {
  // Only the grouped path uses these trimmed options; a manual job keeps job.options whole.
  const std::uint32_t options = job.options & ~(kJobAutomatic | kJobPerArticle);
  core::Core core;
  std::string reason;
  if (!core.OpenTables(reason)) return cli::Fail(reason);
  std::int32_t group = cli::FindGroupNumber(core.Groups(), groupText);
  if (!group) return cli::Fail("no group " + groupText);
  if (!GetArticleStoreFactory()) SetArticleStoreFactory(&ArticlesFactory());
  auto* store = dynamic_cast<Articles*>(core.Groups().AcquireStore(group, true, false));
  // The cast yields null both when no store was opened and when the store is of another type, so
  // one test covers both.
  if (!store) return cli::Fail("cannot open the articles of group " + groupText);
  // The store's outstanding work is finished before articles are looked up in it.
  store->RunToIdle();
  std::vector<ArticleNode*> nodes;
  for (const auto& text : idTexts) {
    long id = 0;
    // Text that is not a number, 0 and negative ids all end as a null node and are refused like an
    // id the group does not hold.
    ArticleNode* node = cli::ParseNumber(text, id) && id > 0 ? store->FindNode(static_cast<std::uint32_t>(id)) : nullptr;
    if (!node) {
      // The store was acquired above, so each return from here on has to be preceded by
      // ReleaseStore.
      core.Groups().ReleaseStore(group);
      return cli::Fail("no article " + text + " in group " + groupText);
    }
    nodes.push_back(node);
  }
  int errors = 0;
  cli::ReportDecoding(TheDecoder(), errors);
  // Negative means cancelled, which also covers a decode command that could not be claimed; 0
  // means nothing was queued; above 0 means there is work. The messages at the end depend on this.
  int jobs = -1;
  if (manual) {
    // Every article is checked for a body before the job is filled, so one missing part stops the
    // command before anything is queued.
    for (ArticleNode* n : nodes)
      if (!n->art.file) {
        core.Groups().ReleaseStore(group);
        return cli::Fail("article " + std::to_string(n->art.id) + " has no body (fetch it first)");
      }
    job.group = group;
    job.articles.clear();
    for (ArticleNode* n : nodes) job.articles.push_back(std::uint32_t{n->art.id});
    jobs = QueueManualDecode(*store, job) > 0 ? 1 : 0;
  } else if (store->ClaimCommand(kCmdDecode)) {
    jobs = DecodeSelected(*store, nodes, kCmdDecode, options);
    if (jobs >= 0) store->ReleaseCommand(kCmdDecode);
  }
  // Queued jobs do their work here. The decoder runs first and the store after it, both before the
  // release, so that whatever decoding leaves for the store is handled while it is still held.
  TheDecoder().RunToIdle();
  store->RunToIdle();
  core.Groups().ReleaseStore(group);
  std::fflush(stdout);
  if (jobs < 0) return cli::Fail("decode cancelled");
  if (jobs == 0) return cli::Fail("nothing to decode: a selected post is incomplete or already being decoded");
  return errors ? 1 : 0;
}

int Decode(cli::Context& context) {
  auto& args = context.args;
  DecodeJob job;
  DecodeSettings settings;
  std::string problem, text, groupName;
  if (cli::TakeOption(args, "--mode", text)) {
    job.mode = ModeNumber(text);
    if (job.mode < 0) return cli::Fail("--mode wants auto, base64, uu, xx, binary, binhex or yenc");
  }
  // Only the auto mode makes the job automatic: "--mode yenc" starts from 0, and the flags below
  // add their bits to either start.
  job.options = job.mode == kModeNone ? kJobAutomatic : 0;
  if (cli::TakeFlag(args, "--per-article")) job.options |= kJobPerArticle;
  if (cli::TakeFlag(args, "--quiet")) job.options |= kJobQuiet;
  if (cli::TakeFlag(args, "--ignore-headers")) job.options |= kJobIgnoreHeaders;
  if (cli::TakeFlag(args, "--ignore-begin-end")) job.options |= kJobIgnoreBeginEnd;
  if (cli::TakeFlag(args, "--ignore-table")) job.options |= kJobIgnoreTable;
  if (cli::TakeFlag(args, "--uu-mode-omitted")) job.options |= kJobFileModeOmitted;
  job.incrementName = cli::TakeFlag(args, "--increment-name");
  job.incrementExtension = cli::TakeFlag(args, "--increment-extension");
  if (job.incrementName && job.incrementExtension)
    return cli::Fail("--increment-name and --increment-extension exclude each other");
  cli::TakeOption(args, "--strip-quote", job.stripQuote);
  cli::TakeOption(args, "--signature", job.signature);
  cli::TakeOption(args, "--file-name", job.fileName);
  cli::TakeOption(args, "--group-name", groupName);
  std::string storedGroup;
  bool stored = cli::TakeOption(args, "--group", storedGroup);
  const bool manual = cli::TakeFlag(args, "--manual");
  if (manual && !stored) return cli::Fail("--manual goes with --group");
  // The chain stops at the first option that fails, so problem describes that one.
  if (!TakeNumber(args, "--skip", 0, 255, job.skipLines, problem) ||
      !TakeNumber(args, "--dir-mode", 0, 3, settings.dirMode, problem) ||
      !TakeNumber(args, "--long-names", 0, 3, settings.longNameMode, problem) ||
      !TakeCollision(args, settings.collisionMode, problem) ||
      !TakeNumber(args, "--after-decode", 0, 2, settings.afterDecodeMode, problem) ||
      !TakeNumber(args, "--on-error", 0, 3, settings.errorMode, problem))
    return cli::Fail(problem);
  // The known options have all been taken out by now, so a remaining word that starts with "--" is
  // a mistake. A file with such a name can be given as ./--name.
  for (const auto& a : args)
    if (a.rfind("--", 0) == 0) return cli::Fail("unknown option " + a);
  if (args.empty()) return cli::Fail(stored ? "decode --group wants article ids" : "decode wants at least one body file");
  if (stored) return DecodeStored(storedGroup, args, job, manual);
  // Done only after the --group path has returned, because there the words are article ids and not
  // paths.
  for (auto& a : args) a = cli::UserPath(a);
  // A name with a slash or backslash, such as out/a.bin, is treated as a path; a bare a.bin is
  // left as it is.
  if (!job.fileName.empty() && job.fileName.find_first_of("/\\") != std::string::npos)
    job.fileName = cli::UserPath(job.fileName);

  std::string reason;
  core::Core core;
  if (!core.OpenConfiguration(reason)) return cli::Fail(reason);
  CConfig* config = &core.Config();
  std::string base = config->Record().BinaryDecodeDir;
  if (base.empty()) base = "FILES/BINARIES";

  // Declared before the decoder that is built on it, so it is destroyed after it.
  BodyFileArticles files(args, base, groupName, settings);
  // The ids are positions in args counted from 1: three files give 1, 2 and 3, which keeps the
  // order of the command line for the joined stream.
  for (std::uint32_t i = 1; i <= args.size(); ++i) job.articles.push_back(i);
  Decoder decoder(files);
  int errors = 0;
  cli::ReportDecoding(decoder, errors);
  decoder.QueueDecodeJob(job);
  decoder.RunToIdle();
  std::fflush(stdout);
  return errors ? 1 : 0;
}

cli::Registration reg(
    "decode",
    "decode [--mode auto|base64|uu|xx|binary|binhex|yenc] [--per-article] [--quiet] [--skip N]\n"
    "         [--strip-quote TEXT] [--signature TEXT] [--file-name NAME] [--ignore-headers]\n"
    "         [--ignore-begin-end] [--ignore-table] [--uu-mode-omitted] [--increment-name|\n"
    "         --increment-extension] [--group-name NAME] [--dir-mode N] [--long-names N]\n"
    "         [--collision rename|rename-extension|overwrite|skip] [--after-decode N] [--on-error N] FILE...\n"
    "         (decodes body files as one stream into BinaryDecodeDir; prints path, size, CRC-32)\n"
    "  decode --group GROUP [--quiet] [--ignore-...] ID...  (stored articles, grouped into posts)\n"
    "  decode --group GROUP --manual [options] ID...  (stored articles in the given order as one stream)",
    Decode,
    "quorvel-cli decode --collision rename part1.txt part2.txt part3.txt");

}  // namespace
