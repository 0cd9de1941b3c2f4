/*
 * Builds the control message that withdraws one of the user's own posts and writes it out as a
 * post file. ForGroup gathers identity, header switches, date and zone into a CancelMessage,
 * CancelMessageLines turns that into text, and WriteCancelFile puts the text on disk. None of
 * these steps checks the message-id, so CancelableMessageId has to be asked beforehand.
 * SameMailbox stands apart from this path: it compares a From text with a configured address, both
 * reduced by MailboxOf.
 */
#include "articles/CancelMessage.h"

#include <QCoreApplication>

#include "articles/TextMatch.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/HeaderDate.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"
#include "servers/GroupTable.h"
#include "servers/ServerTable.h"

namespace {

constexpr const char* kFallbackVersion = "0.1";

// Header values come from settings and stored records: a line end inside one
// would start a header of its own.
std::string OneLine(std::string_view text) {
  // Each CR and each LF becomes a blank of its own, so the length stays the same: "a", CR, LF, "b"
  // turns into "a", two blanks and "b".
  std::string out;
  out.reserve(text.size());
  for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string NewsreaderText() {
  QString version = QCoreApplication::applicationVersion();
  return "Quorvel version " + (version.isEmpty() ? std::string(kFallbackVersion) : version.toStdString()) +
         " Build " + __DATE__;
}

CancelMessage CancelMessage::ForGroup(const GROUP& properties, std::string_view newsgroups,
                                      std::string_view messageId, std::string_view subject) {
  // The date is taken here, so a message kept for a while before it is written still carries the
  // time of this call.
  CancelMessage m;
  m.messageId = messageId;
  m.newsgroups = newsgroups;
  m.subject = subject;
  m.from = FieldText(properties.FromAddress);
  m.organization = FieldText(properties.Organization);
  m.replyTo = FieldText(properties.ReplyTo);
  m.headerFlags = properties.HeaderGenFlags;
  m.date = platform::Now();
  // Without a configuration object timeZone stays empty, and HeaderDate is later called with that
  // empty zone.
  if (CConfig* config = TheConfig()) m.timeZone = FieldText(config->Record().TimeZone);
  m.newsreader = NewsreaderText();
  return m;
}

bool CancelableMessageId(std::string_view id) {
  if (id.empty()) return false;
  // The bytes are read as unsigned so that 0x80 and above pass; as negative signed values they
  // would fail the test against the blank.
  for (unsigned char c : id)
    if (c <= ' ' || c == 0x7F || c == '<' || c == '>') return false;
  return true;
}

std::vector<std::string> CancelMessageLines(const CancelMessage& m) {
  const std::string id = OneLine(m.messageId);
  const std::uint32_t f = m.headerFlags;
  std::vector<std::string> lines;
  lines.push_back("IHAVE <cancel." + id + ">");
  if (f & kHdrPath) lines.emplace_back("Path: Quorvel!news");
  lines.push_back("From: " + OneLine(m.from));
  lines.push_back("Newsgroups: " + OneLine(m.newsgroups));
  lines.push_back("Subject: cmsg cancel <" + id + ">");
  lines.push_back("Control: cancel <" + id + ">");
  if (f & kHdrDate) lines.push_back("Date: " + HeaderDate(m.date, m.timeZone));
  if ((f & kHdrOrganization) && !m.organization.empty())
    lines.push_back("Organization: " + OneLine(m.organization));
  // The body is the one subject line.
  if (f & kHdrLines) lines.emplace_back("Lines: 1");
  lines.push_back("Message-ID: <cancel." + id + ">");
  if ((f & kHdrReplyTo) && !m.replyTo.empty()) lines.push_back("X-Cancelled-By: " + OneLine(m.replyTo));
  // No NNTP-Posting-Host: servers add it themselves and some refuse a post
  // that carries one.
  lines.push_back("X-Newsreader: " + OneLine(m.newsreader));
  // The empty line ends the header block, so the subject after it is body text. OneLine keeps that
  // body to a single line, which the "Lines: 1" header relies on.
  lines.emplace_back();
  lines.push_back("Subject: " + OneLine(m.subject));
  return lines;
}

bool WriteCancelFile(const std::string& path, const CancelMessage& message) {
  CFileIO out;
  if (out.Open(path, CreateWrite) != 0) {
    out.ShowError();
    return false;
  }
  bool failed = false;
  for (const std::string& line : CancelMessageLines(message))
    if (out.WriteLine(line) != 0) {
      failed = true;
      break;
    }
  // The file is closed after a failed write too, so that it is no longer open when it is deleted
  // below. A failing Close alone also counts as an incomplete file.
  if (out.Close() != 0) failed = true;
  if (failed) {
    out.ShowError();
    DeleteFileIfPresent(path);
    return false;
  }
  return true;
}

std::string_view MailboxOf(std::string_view text) {
  const std::size_t close = text.rfind('>');
  if (close != std::string_view::npos) {
    const std::size_t open = text.rfind('<', close);
    if (open != std::string_view::npos) return Trim(text.substr(open + 1, close - open - 1));
  }
  const std::size_t comment = text.find('(');
  if (comment != std::string_view::npos) text = text.substr(0, comment);
  return Trim(text);
}

bool SameMailbox(std::string_view fromText, std::string_view configured) {
  const std::string_view a = MailboxOf(fromText);
  const std::string_view b = MailboxOf(configured);
  if (a.empty() || b.empty()) return false;
  const std::size_t atA = a.rfind('@');
  const std::size_t atB = b.rfind('@');
  if ((atA == std::string_view::npos) != (atB == std::string_view::npos)) return false;
  if (atA == std::string_view::npos) return a == b;
  if (a.substr(0, atA) != b.substr(0, atB)) return false;
  const std::string_view da = a.substr(atA + 1);
  const std::string_view db = b.substr(atB + 1);
  if (da.size() != db.size()) return false;
  for (std::size_t i = 0; i < da.size(); ++i)
    if (LowerAscii(da[i]) != LowerAscii(db[i])) return false;
  return true;
}
