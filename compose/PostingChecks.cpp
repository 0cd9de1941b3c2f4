/*
 * Splits a composed text into lines, checks and normalises its header lines in place, measures the
 * body, then runs through a fixed series of questions that can each stop the post. The line vector
 * is the working copy: the text is rebuilt from it before a caret offset is taken, so offsets
 * match the edited text. The header pass gathers the flags and group count that the later
 * decisions read, so it has to come first. Only a run that passes every question sets the
 * destinations and the ok flag.
 */
#include "compose/PostingChecks.h"

#include <vector>

#include "articles/TextMatch.h"
#include "comm/OutboxLink.h"
#include "compose/FlowedText.h"
#include "compose/NewsgroupScanner.h"
#include "compose/References.h"
#include "compose/ReplySubject.h"
#include "foundation/AddressScanner.h"
#include "foundation/Confirmations.h"

namespace {

// The values index kNames, so both lists must keep the same order, and kOther must stay last
// because it doubles as the table's length.
enum Known {
  kPath, kFrom, kNewsgroups, kSubject, kFollowupTo, kSender, kApproved, kMessageId, kReferences, kReplyTo,
  kMailCopiesTo, kTo, kCc, kBcc, kXMessageId, kOther
};
constexpr const char* kNames[] = {"Path:",       "From:",       "Newsgroups:", "Subject:",         "Followup-To:",
                                  "Sender:",     "Approved:",   "Message-ID:", "References:",      "Reply-To:",
                                  "Mail-Copies-To:", "To:",     "Cc:",         "Bcc:",             "X-Message-ID:"};

// Compares without regard to case, the colon included, so no name in the table is a prefix of
// another and their order does not affect the match.
Known Match(const std::string& line) {
  for (int k = 0; k < kOther; ++k) {
    std::string lower = kNames[k];
    for (char& c : lower) c = LowerAscii(c);
    if (StartsWithNoCase(line.data(), line.size(), lower)) return static_cast<Known>(k);
  }
  return kOther;
}

// Characters (not bytes) of a UTF-8 line.
int CharCount(const std::string& line) {
  int n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes C3 A9 count
  // as one character.
  for (unsigned char c : line)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Joins the half-open range [from, to) and ends every line with a break, the last one too.
std::string Join(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    out += lines[i];
    out += '\n';
  }
  return out;
}

}  // namespace

// Fits the confirmations table to CheckAsker; the caret is dropped here and reaches the caller
// through the outcome instead.
int AskConfirmation(int code, std::size_t) { return CConfirm::Ask(code); }

CheckOutcome CheckAndSummarize(std::string& text, const CheckInput& input, const CheckAsker& ask) {
  CheckOutcome out;
  std::vector<std::string> lines;
  // Splitting loses whether the last line had a break, so it is remembered here for rebuild, which
  // otherwise would turn "a\nb" into "a\nb\n".
  bool endsWithBreak = !text.empty() && text.back() == '\n';
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  auto rebuild = [&] {
    text = Join(lines, 0, lines.size());
    if (!endsWithBreak && !text.empty()) text.pop_back();
  };
  // Byte offset of a line in the rebuilt text, valid only while text and lines agree, hence the
  // rebuild calls before it is used.
  auto offsetOfLine = [&](std::size_t index) { return Join(lines, 0, index).size(); };

  // The header pass.
  std::size_t i = 0;
  while (i < lines.size() && !lines[i].empty()) {
    std::string& line = lines[i];
    // A leading blank marks a folded continuation of the header above; it is passed over
    // unchecked.
    if (line[0] == ' ' || line[0] == '\t') {
      ++i;
      continue;
    }
    const Known known = Match(line);
    std::size_t nameLength = known == kOther ? line.find(':') : std::string(kNames[known]).size();
    // Gives the name its standard spelling, "SUBJECT:" becoming "Subject:"; the length is the
    // same, so offsets into the line still hold.
    if (known != kOther) line.replace(0, nameLength, kNames[known]);
    std::size_t valueStart = nameLength == std::string::npos ? line.size() : nameLength + 1;
    while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t')) ++valueStart;
    const std::string value = line.substr(valueStart);
    if (nameLength != std::string::npos && value.empty()) {
      // The index stays put after an erase, because the next line has moved into this position.
      lines.erase(lines.begin() + static_cast<long>(i));
      continue;
    }
    std::string rewritten;
    // A result of zero or more is the offset of a syntax error; the kCheck codes tell whether to
    // keep, replace or remove the value.
    int result = kCheckAccepted;
    switch (known) {
      case kPath: break;
      case kFrom: case kSender: case kApproved: case kReplyTo: result = CheckAddress(value); break;
      case kNewsgroups: result = CheckNewsgroups(value, rewritten, out.groupCount); break;
      case kSubject:
        rewritten = NormalizeReplySubject(value);
        result = rewritten.empty() ? kCheckEmpty : rewritten == value ? kCheckAccepted : kCheckRewritten;
        if (!rewritten.empty()) out.hasSubject = true;
        break;
      case kFollowupTo: result = CheckFollowupTo(value, rewritten); break;
      case kMessageId: case kXMessageId:
        result = CheckMessageId(value);
        if (!value.empty() && value[0] == '<') out.messageId = value;
        break;
      case kReferences:
        rewritten = TrimReferences(value);
        result = rewritten.empty() ? kCheckEmpty : rewritten == value ? kCheckAccepted : kCheckRewritten;
        break;
      case kMailCopiesTo: {
        std::string lower = value;
        for (char& c : lower) c = LowerAscii(c);
        // The two keywords pass in any case and keep the user's spelling; anything else must be a
        // list of addresses.
        result = (lower == "never" || lower == "always") ? kCheckAccepted : CheckAddressList(value, rewritten);
        break;
      }
      case kTo: case kCc: case kBcc: result = CheckAddressList(value, rewritten); break;
      case kOther: result = CheckHeaderName(line); break;  // an offset within the line
    }
    if (result == kCheckEmpty) {
      lines.erase(lines.begin() + static_cast<long>(i));
      continue;
    }
    if (result >= 0) {
      // Checks of a known header count from the value, so the value's start is added: in "To: ..."
      // the value starts at 4, and an error at 5 lands on 9.
      const std::size_t errorAt = static_cast<std::size_t>(result) + (known == kOther ? 0 : valueStart);
      rebuild();
      const std::size_t caret = offsetOfLine(i) + std::min(errorAt, line.size());
      const int answer = ask(kConfirmSyntaxError, caret);
      // Only a cancel (-1) lets the faulty line through; any other answer stops with the caret on
      // the error.
      if (answer != -1) {
        out.caret = caret;
        return out;
      }
      ++i;  // kept as typed
      continue;
    }
    // Accepted: one blank between the name and the value.
    const std::string& finalValue = result == kCheckRewritten ? rewritten : value;
    if (known != kOther) line = std::string(kNames[known]) + " " + finalValue;
    else line = line.substr(0, nameLength + 1) + " " + finalValue;
    if (known == kNewsgroups) out.hasNewsgroups = true;
    if (known == kFollowupTo) out.hasFollowupTo = true;
    if (known == kTo || known == kCc || known == kBcc) out.hasRecipients = true;
    ++i;
  }
  const std::size_t headerEnd = i;  // the empty line, or the end
  rebuild();

  // The body pass.
  std::vector<std::string> body;
  // Starts past the empty separator line; without a separator headerEnd equals the line count and
  // the body is empty.
  for (std::size_t k = headerEnd + 1; k < lines.size(); ++k) body.push_back(lines[k]);
  const bool lastHasBreak = endsWithBreak;
  out.bodyLines = static_cast<int>(body.size());
  if (!body.empty() && !lastHasBreak && body.back().empty()) --out.bodyLines;
  const std::vector<std::string> measured = WrapFlowed(body, input.wrapColumn).lines;
  // Works on the wrapped lines; the last one is measured only if the text ended in a break.
  for (std::size_t k = 0; k < measured.size(); ++k)
    if (k + 1 < measured.size() || lastHasBreak) out.longestLine = std::max(out.longestLine, CharCount(measured[k]));
  // Quoted lines are counted as typed (wrapping may split them).
  for (const auto& l : body)
    if (!input.quotePrefix.empty() && l.compare(0, input.quotePrefix.size(), input.quotePrefix) == 0) ++out.quotedLines;
  const std::size_t bodyStart = headerEnd < lines.size() ? offsetOfLine(headerEnd + 1) : text.size();

  // The decisions.
  const bool emailOnly = out.hasRecipients && !out.hasNewsgroups;
  // An empty body without an attachment gets through only for a pure e-mail whose sender answers
  // 1; refusing that question also leads to the notice below.
  if (!input.hasAttachment && out.bodyLines == 0 && !(emailOnly && ask(kConfirmSendEmptyEmail, bodyStart) == 1)) {
    ask(kConfirmNothingToPost, bodyStart);
    out.caret = std::min(bodyStart, text.size());
    return out;
  }
  if (!out.hasRecipients && !out.hasNewsgroups) {
    ask(kConfirmNoDestination, 0);
    out.startAddHeaders = true;
    return out;
  }
  if (!out.hasSubject) {
    ask(kConfirmNoSubject, 0);
    // Puts an empty Subject line at the end of the headers for the user to fill in; the 9 added to
    // the caret is the length of "Subject: ".
    lines.insert(lines.begin() + static_cast<long>(headerEnd), "Subject: ");
    // When the new line is the last one, rebuild must keep its break; the lambda sees this change
    // because it captures by reference.
    if (headerEnd >= lines.size() - 1) endsWithBreak = true;
    rebuild();
    out.caret = offsetOfLine(headerEnd) + 9;
    return out;
  }
  if (out.quotedLines > 0) {
    const int q = out.quotedLines + 1, n = out.bodyLines;
    // The added 1 allows for one line that is not quoted: 9 quoted of 10 gives q = 10 and stops,
    // whatever the answer.
    if (q >= n) {
      ask(kConfirmAllQuoted, bodyStart);
      out.caret = bodyStart;
      return out;
    }
    // Asks once about half is quoted, in bodies over 20 lines: 14 quoted of 30 gives 15 >= 15 and
    // asks, 13 gives 14 >= 16 and does not.
    if (q >= n - q && n > 20 && ask(kConfirmMostlyQuoted, bodyStart) != 1) {
      out.caret = bodyStart;
      return out;
    }
  }
  // A limit is the highest count still allowed: with 5, five groups pass and six raise the
  // question. Both limits share one question.
  if ((input.crosspostLimit1 && input.crosspostLimit1 < out.groupCount) ||
      (input.crosspostLimit2 && input.crosspostLimit2 < out.groupCount)) {
    if (ask(kConfirmSpamFilter, 0) != 1) return out;
  }
  // Here 0 is the answer that goes on, unlike the questions around it; 1 or a cancel stops and has
  // the caller open Add Headers.
  if (out.groupCount > 6 && !out.hasFollowupTo && ask(kConfirmCrosspost, 0) != 0) {
    out.startAddHeaders = true;
    return out;
  }
  if (out.longestLine > 80 && ask(kConfirmLongLines, bodyStart) != 1) {
    out.caret = bodyStart;
    return out;
  }
  // Reached only when nothing stopped the post, so a stopped outcome keeps destinations at 0; a
  // post with both recipients and newsgroups gets both sets of bits.
  if (out.hasRecipients) out.destinations |= kEmailDestination;
  if (out.hasNewsgroups) out.destinations |= input.postingServers;
  out.ok = true;
  return out;
}
