/*
 * Lists the remembered confirmation answers and changes one by its code. A page built from the
 * stored answers and posting flags supplies the rows and decides whether an answer fits a row; the
 * configuration then takes the accepted choice. Rows without columns are passed over in both uses,
 * so a code that is not listed cannot be set.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/Command.h"
#include "core/Core.h"
#include "foundation/Confirmations.h"
#include "foundation/Config.h"

namespace {

// The entries of the Confirmations page: code, remembered answer, text.
int Confirmations(cli::Context& context) {
  std::string reason;
  core::Core core;
  if (!core.OpenConfiguration(reason)) return cli::Fail(reason);
  CConfig* config = &core.Config();
  const auto& args = context.args;
  ConfirmationsPage page(config->Record().ConfirmAnswers, config->Record().PostingFlags);

  if (args.empty()) {
    for (const auto& row : page.Rows())
      if (row.columns)
        std::printf("0x%x %s %s\n", static_cast<unsigned>(row.code), ConfirmAnswerName(row.selected),
                    row.text.c_str());
    return 0;
  }
  if (args.size() == 3 && args[0] == "set") {
    char* end = nullptr;
    // Base 16 accepts the code with or without 0x, so one copied from the list works. Trailing
    // characters are caught by the *end test in the loop, where they keep every row from matching.
    const long code = std::strtol(args[1].c_str(), &end, 16);
    const int answer = ConfirmAnswerFromName(args[2]);
    if (answer < 0) return cli::Fail("answer must be ask, yes, no or cancel");
    for (std::size_t i = 0; i < page.Rows().size(); ++i) {
      const auto& row = page.Rows()[i];
      if (!row.columns || row.code != code || *end) continue;
      if (!page.Select(i, answer))
        return cli::Fail(std::string("confirmation ") + args[1] + " cannot be answered " + args[2]);
      config->SetConfirmAnswer(row.code, answer);
      // A change mark still set after SetConfirmAnswer is taken as a failed save.
      return config->IsChanged() ? cli::Fail("cannot save CONFIGS.DAT") : 0;
    }
    return cli::Fail("no listed confirmation " + args[1]);
  }
  return cli::Fail("usage: confirmations [set CODE ask|yes|no|cancel]");
}

cli::Registration reg("confirmations",
                      "confirmations [set CODE ask|yes|no|cancel]  (the remembered answers; CODE in hexadecimal)",
                      Confirmations,
    "quorvel-cli confirmations set 410019 yes");

}  // namespace
