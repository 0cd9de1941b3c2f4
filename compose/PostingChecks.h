#pragma once
#include <cstdint>
#include <functional>
#include <string>

// The checks a composed article passes before it goes to the outbox: every
// header line checked and normalised in place (empty ones removed), the body
// counted, then the netiquette questions in their fixed order. Any of them
// may stop the post; the text is never lost, and the caret is put where the
// user has something to fix.

struct CheckInput {
  bool hasAttachment = false;
  std::string quotePrefix = "> ";
  int crosspostLimit1 = 0;  // 0: no limit
  int crosspostLimit2 = 0;
  std::uint32_t postingServers = 0;  // keys of the servers marked "Post Here"
  int wrapColumn = 0;  // lines the writer will wrap are not long
};

struct CheckOutcome {
  bool ok = false;
  std::size_t caret = 0;          // where to put the caret when stopped
  bool startAddHeaders = false;   // the caller opens Add Headers
  std::uint32_t destinations = 0; // bit 31 e-mail, and the posting servers for news
  std::string messageId;          // from a Message-ID line that begins with "<"
  bool hasRecipients = false, hasNewsgroups = false, hasSubject = false, hasFollowupTo = false;
  int groupCount = 0;
  int bodyLines = 0, quotedLines = 0, longestLine = 0;
};

// Asks one question by code (1 yes or OK, 0 no, -1 cancel); `caret` tells
// where the text's problem is. The usual asker is the confirmations table's.
using CheckAsker = std::function<int(int code, std::size_t caret)>;
int AskConfirmation(int code, std::size_t caret);

// Checks `text` (LF line ends; edited in place).
CheckOutcome CheckAndSummarize(std::string& text, const CheckInput& input, const CheckAsker& ask = AskConfirmation);

// Confirmation codes of the checks.
constexpr int kConfirmSyntaxError = 0x4006C;
constexpr int kConfirmNothingToPost = 0x41006D;
constexpr int kConfirmSendEmptyEmail = 0x2006E;
constexpr int kConfirmNoDestination = 0x41006F;
constexpr int kConfirmNoSubject = 0x10070;
constexpr int kConfirmAllQuoted = 0x410071;
constexpr int kConfirmMostlyQuoted = 0x20072;
constexpr int kConfirmSpamFilter = 0x30073;
constexpr int kConfirmCrosspost = 0x30074;
constexpr int kConfirmLongLines = 0x30075;
