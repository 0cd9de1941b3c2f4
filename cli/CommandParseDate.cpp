#include <cstdio>
#include <string>

#include "cli/Command.h"
#include "foundation/Utils.h"

namespace {

// Reads a Date: header text as the article store would, in this system's
// local time; words after the first are joined with blanks.
int ParseDate(cli::Context& context) {
  if (context.args.empty()) return cli::Fail("parse-date needs the date text");
  std::string text = context.args.front();
  for (std::size_t i = 1; i < context.args.size(); ++i) text += " " + context.args[i];
  std::int64_t seconds = ParseArticleDate(text);
  std::printf("seconds=%lld\nformatted=%s\n", static_cast<long long>(seconds), FormatDateTime(seconds));
  return 0;
}

cli::Registration reg("parse-date", "parse-date TEXT  (a Date: header as seconds and as the lists show it)",
                      ParseDate,
    "quorvel-cli parse-date \"Mon, 21 Dec 2026 10:00:00 +0000\"");

}  // namespace
