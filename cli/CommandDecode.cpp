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
#include "foundation/Config.h"

namespace {

bool TakeNumber(std::vector<std::string>& args, const std::string& name, int low, int high, int& value,
                std::string& problem) {
  std::string text;
  if (!cli::TakeOption(args, name, text)) return true;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < low || v > high) {
    problem = name + " wants a number from " + std::to_string(low) + " to " + std::to_string(high);
    return false;
  }
  value = static_cast<int>(v);
  return true;
}

// The collision rules by name, in the order of the group's setting.
bool TakeCollision(std::vector<std::string>& args, int& value, std::string& problem) {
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

// Prints each file as it is closed and each error as it is reported.
void Report(Decoder& decoder, int& errors) {
  decoder.Output().onFileClosed = [](const std::string& path, std::int64_t size, std::uint32_t crc) {
    std::printf("%s\t%lld\t%08x\n", path.c_str(), static_cast<long long>(size), crc);
  };
  decoder.onError = [&errors](int code, const std::string&) {
    ++errors;
    std::printf("error %d\t%s\n", code, LineDecoder::ErrorText(code) + 1);
  };
  decoder.onLog = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  decoder.Output().onOutputFailed = [&errors](const std::string& path, const std::string& reason) {
    ++errors;
    std::printf("failed\t%s\t%s\n", path.c_str(), reason.c_str());
  };
}

// Stored articles of a group through the Decode command's grouping.
int DecodeStored(const std::string& groupText, const std::vector<std::string>& idTexts, std::uint32_t options) {
  core::Core core;
  std::string reason;
  if (!core.OpenTables(reason)) return cli::Fail(reason);
  std::int32_t group = cli::FindGroupNumber(core.Groups(), groupText);
  if (!group) return cli::Fail("no group " + groupText);
  if (!GetArticleStoreFactory()) SetArticleStoreFactory(&ArticlesFactory());
  auto* store = dynamic_cast<Articles*>(core.Groups().AcquireStore(group, true, false));
  if (!store) return cli::Fail("cannot open the articles of group " + groupText);
  store->RunToIdle();
  std::vector<ArticleNode*> nodes;
  for (const auto& text : idTexts) {
    long id = 0;
    ArticleNode* node = cli::ParseNumber(text, id) && id > 0 ? store->FindNode(static_cast<std::uint32_t>(id)) : nullptr;
    if (!node) {
      core.Groups().ReleaseStore(group);
      return cli::Fail("no article " + text + " in group " + groupText);
    }
    nodes.push_back(node);
  }
  int errors = 0;
  Report(TheDecoder(), errors);
  int jobs = -1;
  if (store->ClaimCommand(kCmdDecode)) {
    jobs = DecodeSelected(*store, nodes, kCmdDecode, options);
    if (jobs >= 0) store->ReleaseCommand(kCmdDecode);
  }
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
  if (!TakeNumber(args, "--skip", 0, 255, job.skipLines, problem) ||
      !TakeNumber(args, "--dir-mode", 0, 3, settings.dirMode, problem) ||
      !TakeNumber(args, "--long-names", 0, 3, settings.longNameMode, problem) ||
      !TakeCollision(args, settings.collisionMode, problem) ||
      !TakeNumber(args, "--after-decode", 0, 2, settings.afterDecodeMode, problem) ||
      !TakeNumber(args, "--on-error", 0, 3, settings.errorMode, problem))
    return cli::Fail(problem);
  for (const auto& a : args)
    if (a.rfind("--", 0) == 0) return cli::Fail("unknown option " + a);
  if (args.empty()) return cli::Fail(stored ? "decode --group wants article ids" : "decode wants at least one body file");
  if (stored) return DecodeStored(storedGroup, args, job.options & ~(kJobAutomatic | kJobPerArticle));
  for (auto& a : args) a = cli::UserPath(a);
  if (!job.fileName.empty() && job.fileName.find_first_of("/\\") != std::string::npos)
    job.fileName = cli::UserPath(job.fileName);

  std::string reason;
  core::Core core;
  if (!core.OpenConfiguration(reason)) return cli::Fail(reason);
  CConfig* config = &core.Config();
  std::string base = config->Record().BinaryDecodeDir;
  if (base.empty()) base = "FILES/BINARIES";

  BodyFileArticles files(args, base, groupName, settings);
  for (std::uint32_t i = 1; i <= args.size(); ++i) job.articles.push_back(i);
  Decoder decoder(files);
  int errors = 0;
  Report(decoder, errors);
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
    "  decode --group GROUP [--quiet] [--ignore-...] ID...  (stored articles, grouped into posts)",
    Decode,
    "quorvel-cli decode --collision rename part1.txt part2.txt part3.txt");

}  // namespace
