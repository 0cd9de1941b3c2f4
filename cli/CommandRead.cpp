// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include <cstdio>

#include "articles/ArticleText.h"
#include "articles/Articles.h"
#include "articles/Rot13.h"
#include "articles/SaveArticles.h"
#include "cli/ArticlesCli.h"
#include "cli/Command.h"

namespace cli {
namespace {

// The articles named by their ids; false with a reason.
bool TakeArticles(Articles& store, const std::vector<std::string>& texts, std::vector<ArticleNode*>& out,
                  std::string& reason) {
  // Nodes are appended in the order of the texts, and an id named twice appears twice. The first
  // bad one stops the loop, so callers must not use the list after a false.
  for (const std::string& text : texts) {
    long id = 0;
    // Zero and negative ids are refused before the cast to an unsigned number, where -1 would turn
    // into 4294967295.
    ArticleNode* node = ParseNumber(text, id) && id > 0 ? store.FindNode(static_cast<std::uint32_t>(id)) : nullptr;
    if (!node) {
      reason = "no article " + text;
      return false;
    }
    out.push_back(node);
  }
  return true;
}

// read GROUP ID [--rot13]: the reading view's text.
int ReadCommandLine(Context& context) {
  const bool rot13 = TakeFlag(context.args, "--rot13");
  if (context.args.size() != 2) return Fail("usage: read GROUP ID [--rot13]");
  StoreRun run;
  std::string reason;
  if (!run.Open(context.args[0], reason)) return Fail(reason);
  std::vector<ArticleNode*> nodes;
  if (!TakeArticles(run.Store(), {context.args[1]}, nodes, reason)) return Fail(reason);
  const ARTICLE& a = nodes[0]->art;
  // A zero file number means the store has the article's entry but not its text, so there is no
  // path to load.
  if (!a.file) return Fail("article " + context.args[1] + " has no body (fetch it first)");
  ArticleTextOptions options;
  options.lineCount = a.lines;
  ArticleText text;
  if (!LoadArticleText(run.Store().Index().BodyPath(a.file), options, text)) return 1;
  std::string shown = text.Joined();
  // Rotation starts where the body does, which leaves the headers readable.
  if (rot13) Rot13(shown, BodyStart(shown));
  // Written by length, not as a C string, so a zero byte in the article does not cut the output
  // short.
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  // The note goes to stderr, so that redirected output holds nothing but the article.
  if (text.linesLeftOut) std::fprintf(stderr, "%s\n", LinesDeletedText(text.linesLeftOut).c_str());
  return 0;
}

// save GROUP ID... --file NAME [--headers all|address|none] [--separator TEXT] [--rot13]
int SaveCommandLine(Context& context) {
  auto& args = context.args;
  std::string file, headers = "all";
  SaveOptions options;
  if (!TakeOption(args, "--file", file)) return Fail("--file NAME is required");
  // The result is ignored on purpose: without the option, headers keeps the "all" set above.
  TakeOption(args, "--headers", headers);
  if (headers == "all") options.headers = kSaveAllHeaders;
  else if (headers == "address") options.headers = kSaveAddressHeaders;
  else if (headers == "none") options.headers = kSaveNoHeaders;
  else return Fail("--headers wants all, address or none");
  // Whether the option was given is kept apart from its text, so an empty separator still counts
  // as asked for.
  options.separator = TakeOption(args, "--separator", options.separatorText);
  options.rot13 = TakeFlag(args, "--rot13");
  // What is left must be the group and at least one id. Options are all checked before the store
  // is opened.
  if (args.size() < 2)
    return Fail("usage: save GROUP ID... --file NAME [--headers all|address|none] [--separator TEXT] [--rot13]");
  StoreRun run;
  std::string reason;
  if (!run.Open(args[0], reason)) return Fail(reason);
  std::vector<ArticleNode*> nodes;
  if (!TakeArticles(run.Store(), {args.begin() + 1, args.end()}, nodes, reason)) return Fail(reason);
  std::vector<std::string> bodies;
  // All bodies are checked before the output is written, so one article without a body stops the
  // command and leaves an existing file alone.
  for (ArticleNode* n : nodes) {
    if (!n->art.file) return Fail("article " + std::to_string(n->art.id) + " has no body (fetch it first)");
    bodies.push_back(run.Store().Index().BodyPath(n->art.file));
  }
  const int written = WriteSavedArticles(UserPath(file), bodies, options);
  std::printf("saved=%d\n", written);
  // A partial save is reported as a failure: with three bodies and two written, it prints saved=2
  // and returns 1.
  return written == static_cast<int>(bodies.size()) ? 0 : 1;
}

Registration readReg("read", "read GROUP ID [--rot13]  (the article as the reading view shows it)", ReadCommandLine);
Registration saveReg("save",
                     "save GROUP ID... --file NAME [--headers all|address|none] [--separator TEXT] [--rot13]  "
                     "(the articles' texts into one file)",
                     SaveCommandLine);

}  // namespace
}  // namespace cli
