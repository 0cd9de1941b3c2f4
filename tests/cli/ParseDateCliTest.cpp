/*
 * Runs parse-date as a child process and compares its complete output for dates given as one
 * string or as several words, showing that unusable text still exits with 0 while a call without
 * any words fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/CliProcess.h"

namespace {

// Each date parsed in a data directory of its own, in UTC.
CliResult RunParseDate(const QStringList& words) {
  CliProcess cli;
  cli.env.insert("TZ", "UTC0");
  return cli.Run(QStringList{"parse-date"} + words);
}

TEST(ParseDateCli, PrintsSecondsAndTheListForm) {
  struct Case {
    QStringList words;
    const char* out;
  };
  // The zone offset is applied: 10:20:30 -0500 comes out as 15:20:30, 18000 seconds after the same
  // clock time in GMT. A date without a time counts as bad and yields seconds=1.
  const Case cases[] = {
      {{"Sat, 16 Mar 2002 10:20:30 -0500"}, "seconds=1016292030\nformatted=3/16/2 15:20:30\n"},
      {{"16", "Mar", "02", "10:20:30", "GMT"}, "seconds=1016274030\nformatted=3/16/2 10:20:30\n"},
      {{"16/3/02 10:20:30"}, "seconds=1016274030\nformatted=3/16/2 10:20:30\n"},
      {{"16 Mar 2002 12:00 PM"}, "seconds=1016323200\nformatted=3/17/2 0:00:00\n"},
      {{"16 Mar 2002"}, "seconds=1\nformatted=bad date\n"},
      {{"not a date at all"}, "seconds=1\nformatted=bad date\n"},
      {{""}, "seconds=1\nformatted=bad date\n"},
  };
  for (const Case& c : cases) {
    CliResult r = RunParseDate(c.words);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.words.join(' ').toStdString();
  }
}

TEST(ParseDateCli, WithoutTextItFailsWithAReason) {
  CliResult r = RunParseDate({});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("parse-date needs the date text"), std::string::npos) << r.err;
}

}  // namespace
