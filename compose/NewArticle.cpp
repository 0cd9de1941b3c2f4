/*
 * Generates the starting text of a composing window: the header block and, for a follow-up or
 * reply, the quoted source. ComposeArticle splits the source with SplitSource, picks values out of
 * it by header name and appends each line through AddLine, whose running count gives the size of
 * the header block. Caret offsets are taken from the text's length as it grows, so the order of
 * the AddLine calls fixes both the layout and the caret. SourceHeader and ReplyAddress offer the
 * same look-up to callers that hold only the raw lines.
 */
#include "compose/NewArticle.h"

#include "articles/ArticleText.h"
#include "articles/CancelMessage.h"
#include "articles/EncodedWords.h"
#include "articles/TextMatch.h"
#include "compose/FlowedText.h"
#include "compose/MessageId.h"
#include "compose/References.h"
#include "compose/ReplySubject.h"
#include "foundation/AddressScanner.h"
#include "foundation/HeaderDate.h"
#include "foundation/Utils.h"
#include "servers/GroupTable.h"

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// `prefix` in any case.
bool Starts(std::string_view line, std::string_view prefix) {
  return StartsWithNoCase(line.data(), line.size(), Lower(prefix));
}

// The result is a view into `line`, so it is valid only while the caller's string lives and stays
// unchanged. A line without a colon gives an empty value.
std::string_view ValueOf(std::string_view line) {
  std::size_t at = line.find(':');
  if (at == std::string_view::npos) return {};
  ++at;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return line.substr(at);
}

// The source's lines without a post file's IHAVE line; its header lines
// unfolded, its body as the reading view shows it (quoted-printable and
// Base64 text decoded, in UTF-8), so a quote is never quoted encoded.
struct SourceParts {
  std::vector<std::string> headers;
  std::vector<std::string> body;
  bool flowed = false;
};

SourceParts SplitSource(const std::vector<std::string>& lines) {
  SourceParts parts;
  std::size_t i = 0;
  if (!lines.empty() && lines[0].compare(0, 6, "IHAVE ") == 0) i = 1;
  const std::size_t first = i;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    const std::string& l = lines[i];
    // A folded line keeps its leading blank when joined, so "Subject: a" and " b" become "Subject:
    // a b". The loop condition has already ruled out an empty line, which makes l[0] valid.
    if ((l[0] == ' ' || l[0] == '\t') && !parts.headers.empty()) parts.headers.back() += l;
    else parts.headers.push_back(l);
  }
  // Without an empty line there is no body, and `flowed` stays false.
  if (i >= lines.size()) return parts;
  // Header lines stay lines when read, so the body starts at the same place.
  const std::vector<std::string> shown =
      ReadableLines(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()), {});
  // `shown` starts at `first`, not at 0, hence the shift. With an IHAVE line, three headers and
  // the empty line at index 4, the body starts at 4 - 1 + 1 = 4 in `shown`.
  parts.body.assign(shown.begin() + static_cast<std::ptrdiff_t>(i - first + 1), shown.end());
  for (const auto& h : parts.headers)
    if (Starts(h, "content-type:") && FindNoCase(h, "format=flowed") != std::string_view::npos) parts.flowed = true;
  return parts;
}

std::string FormatFrom(const std::string& address, const std::string& name) {
  std::string out;
  return BuildMailbox(out, address, name, 2);
}

// Line ends inside a value become blanks, so a value taken from settings or from the source cannot
// start a header line of its own, and `count` stays equal to the number of line feeds in the text.
void AddLine(std::string& text, int& count, const std::string& line) {
  for (char c : line) text += (c == '\r' || c == '\n') ? ' ' : c;
  text += '\n';
  ++count;
}

}  // namespace

std::string SourceHeader(const std::vector<std::string>& lines, std::string_view name) {
  const std::string prefix = std::string(name) + ":";
  // The range refers to a member of the temporary SourceParts, which keeps the whole object alive
  // until the loop ends. Each call splits the source and decodes its body again, so ComposeArticle
  // searches its own split copy instead.
  for (const auto& h : SplitSource(lines).headers)
    if (Starts(h, prefix)) return std::string(ValueOf(h));
  return std::string();
}

std::string ReplyAddress(const std::vector<std::string>& sourceLines) {
  for (const char* name : {"Reply-To", "From"}) {
    const std::string value = SourceHeader(sourceLines, name);
    std::string bare;
    // Any result other than accepted or rewritten, as for a malformed Reply-To, moves on to From.
    // What is returned is the checker's `bare` output, not the header's text.
    const int r = CheckAddressList(value, bare);
    if (r == kCheckAccepted || r == kCheckRewritten) return bare;
  }
  return std::string();
}

std::string NewMessageId(const ComposeSettings& s, std::int64_t now, long fileNumber) {
  std::string domain = MessageIdDomain(s.postingServer);
  if (domain.empty()) domain = MessageIdDomain(s.localHostName);
  // The time is cut to 32 bits. For articles made by one user at the same `now`, the file number
  // is what tells the ids apart.
  return MakeMessageId(static_cast<std::uint32_t>(now),
                       {s.fullName, s.emailAddress, s.smtpServer, s.organizationSum, s.replyToSum, s.fromAddress,
                        s.organization, s.replyTo},
                       fileNumber, s.groupNumber, domain);
}

ComposedText ComposeArticle(int mode, const ComposeSettings& s, const Envelope& envelope, const SourceArticle* source,
                            std::int64_t now, long fileNumber) {
  ComposedText result;
  // Modes 12 and 14 without a source are treated like a new post: the subject comes from the
  // envelope and nothing is quoted.
  const bool followup = (mode == kModeFollowup || mode == kModeReplyByEmail) && source;
  SourceParts src;
  if (followup) src = SplitSource(source->lines);
  auto sourceValue = [&](std::string_view name) {
    const std::string prefix = std::string(name) + ":";
    for (const auto& h : src.headers)
      if (Starts(h, prefix)) return std::string(ValueOf(h));
    return std::string();
  };
  const std::string sourceFrom = sourceValue("From");
  // The user's address may stand anywhere in From, since a display name can surround it. With no
  // address configured the test is skipped.
  if (!s.fromAddress.empty() && FindNoCase(sourceFrom, Lower(s.fromAddress)) != std::string_view::npos)
    result.ownArticle = true;

  result.noPostingServer = s.postingServer.empty();
  result.messageId = NewMessageId(s, now, fileNumber);

  const std::uint32_t f = s.headerFlags;
  std::string& text = result.text;
  int count = 0;
  if (f & kHdrPath) AddLine(text, count, "Path: Quorvel!news");
  // Only mode 19 uses the configuration's address and name; a reply by e-mail keeps the group's
  // identity.
  if (mode == kModeNewEmail) AddLine(text, count, "From: " + FormatFrom(s.emailAddress, s.fullName));
  else AddLine(text, count, "From: " + FormatFrom(s.fromAddress, s.posterName));
  if ((f & kHdrApproved) && !s.fromAddress.empty()) AddLine(text, count, "Approved: " + s.fromAddress);

  // Destination and subject; the caret goes after the first empty one.
  std::string destination;
  // npos means that no empty field has been met yet; a later field may set this only while it is
  // still npos, so the first empty one wins.
  std::size_t caretAfter = std::string::npos;
  switch (mode) {
    case kModeNewEmail: destination = "To: " + envelope.to; break;
    case kModePostToChosenGroups: destination = "Newsgroups: " + envelope.newsgroups; break;
    case kModePostToGroup: destination = "Newsgroups: " + s.groupName; break;
    case kModeReplyByEmail: destination = "To: " + (followup ? ReplyAddress(source->lines) : std::string()); break;
    case kModeFollowup: {
      // The source's Followup-To outranks its Newsgroups, and the group's own name is the last
      // resort. The value "poster" turns the follow-up into an e-mail to the source's reply
      // address, and followupByEmail tells the caller so.
      const std::string followupTo = sourceValue("Followup-To");
      const std::string newsgroups = sourceValue("Newsgroups");
      if (Lower(followupTo) == "poster") {
        result.followupByEmail = true;
        destination = "To: " + ReplyAddress(source->lines);
      } else if (!followupTo.empty()) {
        destination = "Newsgroups: " + followupTo;
      } else if (!newsgroups.empty()) {
        destination = "Newsgroups: " + newsgroups;
      } else {
        destination = "Newsgroups: " + s.groupName;
      }
      break;
    }
    default: destination = "Newsgroups: " + s.groupName; break;
  }
  AddLine(text, count, destination);
  // The offset is that of the line feed just added, which puts the caret at the end of the line:
  // for "To: " as the first line that is offset 4.
  if (ValueOf(destination).empty()) caretAfter = text.size() - 1;
  // Quoted and replied-to texts are shown decoded; the writer encodes again.
  std::string subject = followup ? ReplySubjectFor(DecodeHeaderText(sourceValue("Subject"))) : envelope.subject;
  AddLine(text, count, "Subject: " + subject);
  if (subject.empty() && caretAfter == std::string::npos) caretAfter = text.size() - 1;

  if (f & kHdrDate) AddLine(text, count, "Date: " + HeaderDate(now, s.timeZone));
  if ((f & kHdrOrganization) && !s.organization.empty()) AddLine(text, count, "Organization: " + s.organization);
  if (f & kHdrMessageId) AddLine(text, count, "Message-ID: " + result.messageId);
  // Tests the mode, not the destination, so a follow-up redirected by "poster" still carries
  // References while mode 14 does not.
  if (mode == kModeFollowup && followup) {
    const std::string refs = FollowupReferences(sourceValue("References"), sourceValue("Message-ID"));
    if (!refs.empty()) AddLine(text, count, "References: " + refs);
  }
  if (f & kHdrReplyTo) AddLine(text, count, "Reply-To: " + (s.replyTo.empty() ? s.fromAddress : s.replyTo));
  if ((f & kHdrFollowupTo) && !s.followupTo.empty()) AddLine(text, count, "Followup-To: " + s.followupTo);
  if (f & kHdrFollowupPoster) AddLine(text, count, "Followup-To: poster");
  // No NNTP-Posting-Host: servers add it themselves and some refuse a post
  // that carries one.
  if (f & kHdrNoArchive) AddLine(text, count, "X-no-archive: yes");
  const std::uint32_t customBits[3] = {kHdrCustom1, kHdrCustom2, kHdrCustom3};
  // A custom header is a complete "Name: value" line and goes out only when its switch is on and
  // it has text.
  for (int k = 0; k < 3; ++k)
    if ((f & customBits[k]) && !s.customHeaders[k].empty()) AddLine(text, count, s.customHeaders[k]);
  AddLine(text, count, "X-Newsreader: " + NewsreaderText());
  AddLine(text, count, std::string("X-Host-os: ") + HostSystemName());
  AddLine(text, count, "");
  // Taken after the empty line and before the quote, because AddLine goes on counting for the
  // body.
  result.headerLines = count;

  if (!followup) {
    result.caret = caretAfter == std::string::npos ? text.size() : caretAfter;
    return result;
  }

  // The quote.
  const std::string& prefix = s.quotePrefix;
  std::vector<std::string> quoted;
  if (s.includeSourceHeaders) {
    // The outer loop runs over the source, so the chosen headers keep the source's order rather
    // than that of the name list.
    for (const auto& h : src.headers)
      for (const char* name : {"subject: ", "from: ", "message-id: ", "newsgroups: ", "references: ", "followup-to: ",
                               "reply-to: ", "date: "})
        if (Starts(h, name)) {
          quoted.push_back(prefix + h);
          break;
        }
    quoted.push_back(prefix);
  } else {
    quoted.push_back(DecodeHeaderText(sourceFrom) + " wrote in " + sourceValue("Message-ID") + ":");
  }
  // A selection replaces the body and is quoted line for line; only a whole flowed body is joined.
  // The joining comes before the limit, so maxIncludedLines counts paragraphs there, not the
  // wrapped lines.
  std::vector<std::string> body = source->selection.empty() ? src.body : source->selection;
  if (src.flowed && source->selection.empty()) body = UnflowLines(body);
  const std::size_t limit = s.maxIncludedLines > 0 ? static_cast<std::size_t>(s.maxIncludedLines) : body.size();
  std::size_t taken = 0;
  std::vector<std::string> bodyQuote;
  for (const auto& line : body) {
    // The quote ends at the signature separator, and signature lines are not counted as left out:
    // with a limit of 2, five body lines and a signature, linesLeftOut is 3.
    if (line == "-- ") break;
    if (taken >= limit) {
      ++result.linesLeftOut;
      continue;
    }
    // Lines are kept without the prefix here so that empty ones at the end can still be recognised
    // and dropped.
    bodyQuote.push_back(line);
    ++taken;
  }
  while (!bodyQuote.empty() && bodyQuote.back().empty()) bodyQuote.pop_back();
  for (const auto& line : bodyQuote) quoted.push_back(prefix + line);
  for (const auto& q : quoted) AddLine(text, count, q);
  // The reply goes below the quote.
  AddLine(text, count, "");
  result.caret = text.size();
  return result;
}
