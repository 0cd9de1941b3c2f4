// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <strings.h>

#include "articles/ArticleIndex.h"
#include "articles/Articles.h"
#include "cli/ArticlesCli.h"
#include "cli/Command.h"
#include "cli/CommandConnect.h"
#include "compose/Composer.h"
#include "compose/OutboxStorePost.h"
#include "compose/PostingChecks.h"
#include "compose/TextLines.h"
#include "core/Core.h"
#include "foundation/Confirmations.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"

namespace cli {
namespace {

constexpr const char* kUsage =
    "usage: compose new|followup|reply|email [--group G] [--article ID] [--subject S] [--to A] "
    "[--newsgroups LIST] --body FILE [--attach FILE [--encoding uu|xx|base64|mime|yenc|text] "
    "[--part-size BYTES]] [--wrap COLUMN] [--draft] [--print]\n"
    "       compose check FILE";

// Binary mode keeps line ends as they are in the file. It returns false only when the file cannot
// be opened; an empty file gives an empty string.
bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// The source article of a follow-up or reply: its fetched text.
bool LoadSource(const std::string& group, const std::string& article, SourceArticle& source,
                std::int32_t& groupNumber, std::string& reason) {
  long id = 0;
  // The comma expression sets the reason and then returns false.
  if (!ParseNumber(article, id) || id <= 0) return reason = "--article takes an article id", false;
  // The run is local, so the store and its tables are closed on every return, before the caller
  // starts a core of its own.
  StoreRun run;
  if (!run.Open(group, reason)) return false;
  groupNumber = run.Store().Group();
  std::string path;
  // Tells an unknown id apart from an article that is listed but has no stored text, for which the
  // reason names the fetch command.
  if (!run.Store().FindArticle(static_cast<std::uint32_t>(id))) return reason = "no article " + article, false;
  std::string text;
  if (!run.Store().BodyPath(static_cast<std::uint32_t>(id), path) || !ReadFile(path, text))
    return reason = "article " + article + " is not fetched (fetch " + group + " " + article + ")", false;
  source.lines = SplitLines(text);
  return true;
}

// Sets both results for a known name. "base64" and "mime" mean the same here; uu, xx and yenc
// leave `mime` false.
bool ParseEncoding(const std::string& name, AttachEncoding& encoding, bool& mime) {
  mime = false;
  if (name == "uu") encoding = AttachEncoding::Uu;
  else if (name == "xx") encoding = AttachEncoding::Xx;
  else if (name == "base64") encoding = AttachEncoding::Base64, mime = true;
  else if (name == "mime") encoding = AttachEncoding::Base64, mime = true;
  else if (name == "yenc") encoding = AttachEncoding::Yenc;
  else if (name == "text") encoding = AttachEncoding::Text, mime = true;
  else return false;
  return true;
}

int ComposeCommand(Context& context, int mode) {
  auto& args = context.args;
  std::string group, article, subject, to, newsgroups, body, attach, encodingName = "uu", partSize, wrap;
  // Every known option is taken out of `args` first, so whatever is left must be an error, and the
  // order of the options does not matter.
  TakeOption(args, "--group", group);
  TakeOption(args, "--article", article);
  const bool hasSubject = TakeOption(args, "--subject", subject);
  TakeOption(args, "--to", to);
  TakeOption(args, "--newsgroups", newsgroups);
  TakeOption(args, "--body", body);
  TakeOption(args, "--attach", attach);
  // Presence is remembered separately because `encodingName` already holds the default "uu", so
  // its value cannot tell whether the user gave one.
  const bool hasEncoding = TakeOption(args, "--encoding", encodingName);
  TakeOption(args, "--part-size", partSize);
  TakeOption(args, "--wrap", wrap);
  const bool draft = TakeFlag(args, "--draft");
  const bool print = TakeFlag(args, "--print");
  if (!args.empty()) return Fail((args[0].rfind("--", 0) == 0 ? "unknown option " : "unexpected ") + args[0]);
  if (body.empty()) return Fail(kUsage);
  if (hasEncoding && attach.empty()) return Fail("--encoding needs --attach");
  // "compose new" with --newsgroups but no --group becomes a post to chosen groups. With both
  // given the mode stays, and the Newsgroups header is replaced further down.
  if (mode == kModePostToGroup && group.empty() && !newsgroups.empty()) mode = kModePostToChosenGroups;
  if (mode == kModePostToGroup && group.empty()) return Fail("compose new needs --group or --newsgroups");
  if ((mode == kModeFollowup || mode == kModeReplyByEmail) && (group.empty() || article.empty()))
    return Fail("a follow-up or reply needs --group and --article");

  std::string reason;
  std::string bodyText;
  // The body is read before any tables are opened, so a wrong path fails early.
  if (!ReadFile(UserPath(body), bodyText)) return Fail("cannot read " + body);
  // The source first: its store runs with tables of its own, closed again here.
  std::int32_t groupNumber = 0;
  SourceArticle source;
  // `LoadSource` runs only for a follow-up or reply, and then it also sets `groupNumber`; the
  // other modes look the group up below.
  if ((mode == kModeFollowup || mode == kModeReplyByEmail) && !LoadSource(group, article, source, groupNumber, reason))
    return Fail(reason);
  core::Core core;
  if (!core.Start(reason)) return Fail(reason);
  if (mode != kModeFollowup && mode != kModeReplyByEmail && !group.empty()) {
    groupNumber = FindGroupNumber(core.Groups(), group);
    if (!groupNumber) return Fail("no group " + group);
  }
  // Works on the outbox of `core`; being declared after it, it is destroyed before it.
  OutboxStorePost store(core.Outbox());
  // With --print the composer gets no outbox store, so the result is written to files but not
  // queued.
  Composer composer(mode, groupNumber, print ? nullptr : &store);
  Envelope envelope{subject, newsgroups, to};
  if (!composer.Start(envelope, mode == kModeFollowup || mode == kModeReplyByEmail ? &source : nullptr))
    return Fail("the article cannot be composed (is a From address configured?)");
  std::string text = composer.Text();
  // Options given for a follow-up or reply replace what was generated.
  auto replaceHeader = [&text](const std::string& name, const std::string& value) {
    // The colon and blank are part of the compared text, so "Subject" does not match a header that
    // merely begins with that word. Case is ignored, and the replacement uses the spelling given
    // here: "subject: old" becomes "Subject: new".
    const std::string lowerName = name + ": ";
    std::size_t at = 0;
    // An empty line ends the headers, so a matching line in the quoted text below is never
    // touched.
    while (at < text.size() && text[at] != '\n') {
      const std::size_t end = text.find('\n', at);
      if (strncasecmp(text.c_str() + at, lowerName.c_str(), lowerName.size()) == 0) {
        text.replace(at, end - at, name + ": " + value);
        return;
      }
      at = end + 1;
    }
    // No such header was found, so the new one goes in where the search stopped, which is just
    // before the empty line.
    text.insert(at, name + ": " + value + "\n");
  };
  // For a new post or e-mail the envelope has already carried the subject. For `To` and
  // `Newsgroups` the excluded mode is likewise the one whose envelope supplies them.
  if (hasSubject && (mode == kModeFollowup || mode == kModeReplyByEmail)) replaceHeader("Subject", subject);
  if (!to.empty() && mode != kModeNewEmail) replaceHeader("To", to);
  if (!newsgroups.empty() && mode != kModePostToChosenGroups) replaceHeader("Newsgroups", newsgroups);
  text += bodyText;
  // The edited text goes back into the composer as a whole; changes to `text` after this would be
  // lost.
  composer.SetText(text);
  if (!wrap.empty()) composer.SetWrapColumn(std::atoi(wrap.c_str()));
  if (!attach.empty()) {
    AttachEncoding encoding;
    bool mime;
    if (!ParseEncoding(encodingName, encoding, mime)) return Fail("--encoding takes uu, xx, base64, mime, yenc or text");
    long bytes = 0;
    // `bytes` stays 0 when --part-size is absent, and the composer then keeps its own part size. A
    // given value below 1000 is refused, so 0 cannot arrive here from the user.
    if (!partSize.empty() && (!ParseNumber(partSize, bytes) || bytes < 1000))
      return Fail("--part-size takes a number of bytes (at least 1000)");
    if (bytes) composer.SetYencPartSize(static_cast<std::uint32_t>(bytes));
    composer.SetAttachment(UserPath(attach), encoding, mime);
  }
  const Composer::Outcome outcome = draft ? composer.Save() : composer.Post();
  if (!outcome.done) {
    // Not done has three causes: a missing destination, an error while writing, which brings its
    // own text, or a check that stopped the post.
    if (outcome.openAddHeaders) return Fail("the post needs a destination or a Followup-To header");
    return Fail(outcome.written.error.empty() ? "the post was stopped by the checks" : outcome.written.error);
  }
  const PostFileResult& w = outcome.written;
  // One post can give several files. `itemIds` runs parallel to `paths` but may be shorter, hence
  // the separate bounds check.
  for (std::size_t i = 0; i < w.paths.size(); ++i) {
    if (print) {
      std::string file;
      if (ReadFile(w.paths[i], file)) std::fwrite(file.data(), 1, file.size(), stdout);
    } else if (i < w.itemIds.size()) {
      std::printf("item %u\n", w.itemIds[i]);
    }
    const std::string& path = w.paths[i];
    // A relative path is completed with the current directory, so the printed name also works from
    // elsewhere.
    std::printf("file %s\n", IsAbsolutePath(path) ? path.c_str() : (QDir::currentPath().toStdString() + "/" + path).c_str());
  }
  return 0;
}

// The checks' findings for a draft, without asking: every question is
// listed with where it points, and answered so the checks go on.
int CheckCommand(Context& context) {
  if (context.args.size() != 1) return Fail(kUsage);
  std::string text;
  if (!ReadFile(UserPath(context.args[0]), text)) return Fail("cannot read " + context.args[0]);
  std::string normalised;
  // Carriage returns are dropped so that lines and columns are counted on newlines alone.
  for (char c : text)
    if (c != '\r') normalised += c;
  // A leading IHAVE line is removed with its newline. Without any newline, npos + 1 wraps to 0 and
  // nothing is erased.
  if (normalised.compare(0, 6, "IHAVE ") == 0) normalised.erase(0, normalised.find('\n') + 1);
  std::string reason;
  core::Core core;
  if (!core.OpenTables(reason)) return Fail(reason);
  CheckInput input;
  const CONFIG& config = core.Config().Record();
  input.quotePrefix = FieldText(config.QuotePrefix);
  input.crosspostLimit1 = config.CrosspostLimit1;
  input.crosspostLimit2 = config.CrosspostLimit2;
  input.postingServers = core.Servers().PostingMask();
  input.wrapColumn = kDefaultWrapColumn;
  int findings = 0;
  // Copied after the clean-up above, so only changes made by the checks themselves show up as
  // "rewritten".
  const std::string original = normalised;
  auto ask = [&](int code, std::size_t caret) {
    ++findings;
    std::size_t line = 1, column = 1;
    for (std::size_t k = 0; k < caret && k < normalised.size(); ++k) {
      if (normalised[k] == '\n') ++line, column = 1;
      else ++column;
    }
    // The code may have no entry, and an entry may lack a title or a question; the line is printed
    // with whatever there is.
    const ConfirmEntry* e = FindConfirmEntry(code);
    std::string what = e && e->title ? e->title : "";
    if (e && e->question) what += (what.empty() ? "" : " / ") + std::string(e->question);
    std::printf("0x%x line %zu column %zu: %s\n", static_cast<unsigned>(code), line, column, what.c_str());
    // Go on: keep a faulty line, send anyway, do not open Add Headers.
    switch (code) {
      case kConfirmSyntaxError: return -1;
      case kConfirmCrosspost: return 0;
      default: return 1;
    }
  };
  const CheckOutcome out = CheckAndSummarize(normalised, input, ask);
  std::printf("%s destinations=%08X groups=%d body-lines=%d quoted=%d longest=%d\n", out.ok ? "passes" : "stops",
              out.destinations, out.groupCount, out.bodyLines, out.quotedLines, out.longestLine);
  if (normalised != original) std::printf("rewritten:\n%s", normalised.c_str());
  // Any question raised gives exit status 1, even when the answers let the checks go on to
  // "passes".
  return findings ? 1 : 0;
}

int Compose(Context& context) {
  if (context.args.empty()) return Fail(kUsage);
  const std::string what = context.args[0];
  // The subcommand's name is removed so that the option parsing does not report it as an
  // unexpected argument.
  context.args.erase(context.args.begin());
  if (what == "new") return ComposeCommand(context, kModePostToGroup);
  if (what == "followup") return ComposeCommand(context, kModeFollowup);
  if (what == "reply") return ComposeCommand(context, kModeReplyByEmail);
  if (what == "email") return ComposeCommand(context, kModeNewEmail);
  if (what == "check") return CheckCommand(context);
  return Fail(kUsage);
}

Registration composeReg("compose",
                        "compose new|followup|reply|email ... | compose check FILE  (a post or e-mail through the "
                        "checks into the outbox, or printed; the findings for a draft)",
                        Compose,
                        "quorvel-cli --yes compose new --group misc.test --subject Hello --body hello.txt "
                        "--attach photo.jpg --encoding mime");

}  // namespace
}  // namespace cli
