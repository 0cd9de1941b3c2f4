/*
 * Checks which texts pass as mail addresses and message ids, from a single token up to a
 * comma-separated list. The functions share one way of answering: a negative number is a verdict
 * on the whole text, while zero or more is the offset at which it was refused. The tables
 * therefore pin down the exact position as well as the refusal. The later tests build on the
 * first, since a bare address, a mailbox and a list all contain such tokens.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/AddressScanner.h"

namespace {

struct TokenCase {
  const char* text;
  TokenRules rules;
  int result;       // kCheckAccepted or the error offset
  std::size_t end;  // the token's length when accepted
};

TEST(AddressScanner, Tokens) {
  constexpr TokenRules A = TokenRules::Address;
  constexpr TokenRules M = TokenRules::MessageId;
  const TokenCase cases[] = {
      {"jo@example.org", A, -1, 14},
      {"jo@example.org>", A, -1, 14},
      {"jo@example.org (Jo)", A, -1, 14},
      {"user@163.com", A, -1, 12},          // a digit-only label inside the domain
      {"user@mail.163.com", A, -1, 17},
      {"12345@qq.com", A, -1, 12},          // a digit-only local part
      {"a1@b2.c3", A, -1, 8},
      {"jo.doe+news@x-y.example", A, -1, 23},
      {"host!user", A, -1, 9},              // a bang path needs no domain
      {"a!b!c", A, -1, 5},
      {"jo%relay@example.org", A, -1, 20},
      {"jo@1.2.3.4", A, -1, 10},
      {"jo@[10.0.0.1]", A, -1, 13},
      {"jo@1.2.3.4x.example", A, -1, 19},   // a host name, not a literal
      {"user@example.123", A, 13, 0},       // the last label may not be all digits
      {"user@1.2.3", A, 9, 0},
      {"jo@1.2.3.256", A, 9, 0},
      {"jo@[1.2.3.4", A, 3, 0},             // "[" ends the token at a segment start
      {"jo", A, 2, 0},                      // neither a domain nor a bang path
      {"", A, 0, 0},
      {"@example.org", A, 0, 0},
      {"jo@", A, 3, 0},
      {"jo@example.", A, 11, 0},
      {"jo@.example", A, 3, 0},
      {"jo..doe@example.org", A, 3, 0},
      {".jo@example.org", A, 0, 0},
      {"jo@-example.org", A, 3, 0},
      {"jo@a@b.org", A, 4, 0},
      {"a!b@c.org", A, 3, 0},
      {"jo@x!y", A, 4, 0},
      {"!jo", A, 0, 0},
      {"jo@x%y.org", A, 4, 0},
      {"_@example.org", A, 1, 0},           // "_" alone is no segment
      {"jo\x01@example.org", A, 2, 0},      // control characters are refused
      {"jo@exa\x7fmple.org", A, 6, 0},
      {"jo@example.org\r\nRCPT TO:<x@y>", A, 14, 0},
      {"part1+of2/abc@news.example", M, -1, 26},
      {"+@x.example", M, -1, 11},
      {"+@x.example", A, 1, 0},
      {"1234@56", M, -1, 7},                // message ids need no real host name
      {"abc@host", M, -1, 8},
  };
  for (const TokenCase& c : cases) {
    const AddressToken token = ScanAddressToken(c.text, c.rules);
    EXPECT_EQ(token.result, c.result) << '"' << c.text << '"';
    // The end has a meaning for accepted tokens alone; the refused rows just carry a 0 there.
    if (c.result == kCheckAccepted) {
      EXPECT_EQ(token.end, c.end) << '"' << c.text << '"';
    }
  }
}

TEST(AddressScanner, BareAddress) {
  EXPECT_TRUE(IsBareAddress("user@163.com"));
  EXPECT_TRUE(IsBareAddress("jo@[10.0.0.1]"));
  EXPECT_FALSE(IsBareAddress("jo@example.org "));
  EXPECT_FALSE(IsBareAddress(" jo@example.org"));
  EXPECT_FALSE(IsBareAddress("jo@example.org (Jo)"));
  EXPECT_FALSE(IsBareAddress("Jo <jo@example.org>"));
  EXPECT_FALSE(IsBareAddress("jo@example.org>\r\nRSET"));
  EXPECT_FALSE(IsBareAddress("jo"));
  EXPECT_FALSE(IsBareAddress(""));
}

TEST(AddressScanner, Mailboxes) {
  struct Case {
    const char* value;
    int result;
  };
  const Case cases[] = {
      {"jo@example.org", -1},
      {"jo@example.org   ", -1},
      {"jo@example.org (Jo Doe)", -1},
      {"jo@example.org (Jo (the) Doe) ", -1},
      {"Jo Doe <jo@example.org>", -1},
      {"<jo@example.org>", -1},
      {"\"Doe, Jo\" <jo@example.org>  ", -1},
      {"\"Jo\"<jo@example.org>", -1},
      {"(Jo) <jo@example.org>", -1},
      {"\"Jo <not@this>\" <jo@example.org>", -1},
      {"Jo \"quoted \\\" quote\" <jo@example.org>", -1},
      {"", -2},
      {"   ", -2},
      {"jo@example.org Jo", 15},
      {"jo@example.org, ann@example.org", 14},
      {"jo@example.org (Jo", 15},
      {"Jo<jo@example.org>", 2},
      {"Jo <jo@example.org", 18},
      {"Jo <jo@example.org> x", 20},
      {"Jo <jo>", 6},
      {"Jo <>", 4},
      {"\"Jo <jo@example.org>", 0},
      {"Jo (x <jo@example.org>", 3},
      {"Jo <user@example.123>", 17},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckAddress(c.value), c.result) << '"' << c.value << '"';
}

TEST(AddressScanner, Lists) {
  struct Case {
    const char* value;
    int result;
    const char* bare;
  };
  const Case cases[] = {
      {"jo@example.org", -1, "jo@example.org"},
      {"jo@example.org, ann@example.org", -1, "jo@example.org, ann@example.org"},
      {"Jo Doe <jo@example.org>, ann@example.org (Ann)", -3, "jo@example.org, ann@example.org"},
      {"\"Doe, Jo\" <jo@example.org>,ann@example.org", -3, "jo@example.org, ann@example.org"},
      {"jo@example.org,ann@example.org ", -3, "jo@example.org, ann@example.org"},  // same length, other text
      {"jo@example.org (Doe, Jo), user@163.com", -3, "jo@example.org, user@163.com"},
      {",jo@example.org,, ann@example.org,", -3, "jo@example.org, ann@example.org"},
      {" , ,", -2, ""},
      {"", -2, ""},
      {"jo@example.org, ann", 19, ""},
      {"jo@example.org, Ann <ann@example>x", 33, ""},
      {"jo@example.org; ann@example.org", 14, ""},
      {"\"Doe, Jo <jo@example.org>", 0, ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand to show that the call replaces old content, also with an empty text when
    // the list has no address.
    std::string bare = "left over";
    EXPECT_EQ(CheckAddressList(c.value, bare), c.result) << '"' << c.value << '"';
    // After a refusal the content of bare is left unchecked, so callers have no promise about it.
    if (c.result < 0) {
      EXPECT_EQ(bare, c.bare) << '"' << c.value << '"';
    }
  }
}

}  // namespace
