/*
 * Runs the multi-part subject parser on one argument and prints what it found as name=value lines,
 * ending with the flag word and the names of its known bits.
 */
#include <cstdio>
#include <string>

#include "articles/Subject.h"
#include "cli/Command.h"

namespace {

// parse-subject TEXT: what the multi-part parser makes of a subject.
int ParseSubjectCommand(cli::Context& context) {
  // The whole subject must arrive as one argument, so one with blanks has to be quoted in the
  // shell.
  if (context.args.size() != 1) return cli::Fail("usage: parse-subject TEXT");
  SubjectParse r;
  ParseSubject(context.args[0], r);
  std::printf("name=%s\nextension=%s\npart=%u\ncount=%u\nprevious=%u/%u\nfirst=%u/%u\nstarred=%s\n", r.name,
              r.extension, r.partNo, r.partCount, r.previousPartNo, r.previousPartCount, r.firstPartNo,
              r.firstPartCount, r.starred);
  static const struct {
    std::uint32_t bit;
    const char* name;
  } kFlags[] = {{PS_AFTER_NAME, "AFTER_NAME"}, {PS_PART, "PART"},         {PS_TWO, "TWO"},
                {PS_THREE, "THREE"},           {PS_AMBIGUOUS, "AMBIGUOUS"}, {PS_NAME, "NAME"},
                {PS_SLASH, "SLASH"}};
  // The raw word comes first, so a set bit that has no entry in kFlags still shows in the
  // hexadecimal value.
  std::printf("flags=0x%08x", r.flags);
  for (const auto& f : kFlags)
    if (r.flags & f.bit) std::printf(" %s", f.name);
  std::printf("\n");
  return 0;
}

cli::Registration reg("parse-subject",
                      "parse-subject TEXT  (name, extension, part, count, earlier indicators, starred "
                      "subject and flags of a multi-part subject)",
                      ParseSubjectCommand,
    "quorvel-cli parse-subject \"holiday.zip (03/12) yEnc\"");

}  // namespace
