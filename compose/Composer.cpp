/*
 * Holds one article or e-mail while it is written, from its first text to the file for the outbox.
 * Start composes a new text, StartEdit takes an outbox item apart and StartRecovered takes back
 * kept text; one of them must run first, since they set the text, the caret and headerLines that
 * the later steps edit. Attachments and header choices change that one string. Post and Save both
 * end in Write, which checks the text where needed and passes it on to WritePostFile.
 */
#include "compose/Composer.h"

#include <algorithm>

#include "articles/EncodedWords.h"
#include "articles/TextMatch.h"
#include "compose/AttachmentName.h"
#include "compose/TextLines.h"
#include "compose/YencEncoding.h"
#include "foundation/Config.h"
#include "foundation/Confirmations.h"
#include "foundation/HeaderDate.h"
#include "foundation/TextFormat.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"
#include "servers/GroupTable.h"
#include "servers/ServerTable.h"

namespace {

constexpr int kConfirmRemoveAttachment = 0x20067;
constexpr int kConfirmFollowupByEmail = 0x10069;
constexpr int kConfirmNoPostingServer = 0x1006A;
constexpr int kConfirmLinesLeftOut = 0x10068;

bool StartsAny(std::string_view line, std::string_view lowerPrefix) {
  return StartsWithNoCase(line.data(), line.size(), lowerPrefix);
}

// The result is a view into the line, so copy it before the line is changed. A line without a
// colon gives an empty value.
std::string_view ValueOf(std::string_view line) {
  std::size_t at = line.find(':');
  if (at == std::string_view::npos) return {};
  ++at;
  while (at < line.size() && line[at] == ' ') ++at;
  return line.substr(at);
}

}  // namespace

// A new e-mail belongs to no group: its number becomes 0 whatever the caller passed, and
// LoadSettings then looks up the properties of group 0.
Composer::Composer(int mode, std::int32_t groupNumber, PostOutbox* outbox)
    : mode(mode), groupNumber(mode == kModeNewEmail ? 0 : groupNumber), outbox(outbox) {
  LoadSettings();
}

Composer::~Composer() = default;

// The config, group and server tables may each be absent; what they would have supplied then keeps
// its default.
void Composer::LoadSettings() {
  ComposeSettings& s = settings;
  if (CConfig* config = TheConfig()) {
    const CONFIG& c = config->Record();
    s.fullName = FieldText(c.FullName);
    s.emailAddress = FieldText(c.EmailAddress);
    s.smtpServer = FieldText(c.SmtpServer);
    s.organizationSum = FieldText(c.Organization);
    s.replyToSum = FieldText(c.ReplyTo);
    s.quotePrefix = FieldText(c.QuotePrefix);
    s.timeZone = FieldText(c.TimeZone);
    s.localHostName = config->GetLocalHostName();
    s.maxIncludedLines = c.MaxIncludedLines;
    if (c.BinaryPostMode == 1 && c.LinesPerPost > 0)
      yencPartSize = static_cast<std::uint32_t>(c.LinesPerPost) * kYencLineLength;
    // The stored number is checked before the cast, so a value outside 0 to 2 leaves the default
    // mode in place.
    if (c.TextPartMode >= 0 && c.TextPartMode <= 2) textPartMode = static_cast<TextPartMode>(c.TextPartMode);
  }
  s.groupNumber = groupNumber;
  if (CGroups* groups = TheGroups()) {
    properties = groups->EffectiveProperties(groupNumber, false);
    if (GROUP* g = groups->FindGroup(groupNumber)) s.groupName = FieldText(g->Name);
  }
  if (properties) {
    const GROUP& g = *properties;
    s.fromAddress = FieldText(g.FromAddress);
    s.posterName = FieldText(g.PosterName);
    s.organization = FieldText(g.Organization);
    s.replyTo = FieldText(g.ReplyTo);
    s.followupTo = FieldText(g.FollowupTo);
    s.headerFlags = g.HeaderGenFlags;
    s.customHeaders[0] = FieldText(g.CustomHeader1);
    s.customHeaders[1] = FieldText(g.CustomHeader2);
    s.customHeaders[2] = FieldText(g.CustomHeader3);
  }
  if (CServers* servers = TheServers()) {
    // Server keys are single bits of a mask; the first live server whose bit is in the posting
    // mask gives its name.
    const std::uint32_t posting = servers->PostingMask();
    for (const SERVER* server : servers->LiveServers())
      if (server->Key & posting) {
        s.postingServer = FieldText(server->Name);
        break;
      }
  }
}

// The refusals come before a file number is taken or the text is touched, so a false return leaves
// the old text alone. A new e-mail may start without a From address.
bool Composer::Start(const Envelope& envelope, const SourceArticle* source) {
  if (mode != kModePostToGroup && mode != kModeFollowup && mode != kModePostToChosenGroups &&
      mode != kModeReplyByEmail && mode != kModeNewEmail)
    return false;
  if (mode != kModeNewEmail && settings.fromAddress.empty()) {
    // Asks for a From address (the default properties sheet) when one is missing.
    if (CGroups* groups = TheGroups()) {
      properties = groups->EffectiveProperties(groupNumber, true);
      if (!properties) return false;
      settings.fromAddress = FieldText(properties->FromAddress);
    }
    if (settings.fromAddress.empty()) return false;
  }
  if (source) {
    sourceSubject = DecodeHeaderText(SourceHeader(source->lines, "Subject"));
    CConfig* config = TheConfig();
    const std::uint32_t flags = config ? config->GetPostingFlags() : 0;
    // The question is asked just when the posting flag is off, because || stops at a true left
    // side.
    settings.includeSourceHeaders = (flags & kPostIncludeHeaders) != 0 || CConfirm::Ask(kConfirmIncludeHeaders) > 0;
  }
  CConfig* config = TheConfig();
  // Taken before composing, since ComposeArticle needs the number.
  fileNumber = config ? config->AllocateFileNumber() : 1;
  const ComposedText composed = ComposeArticle(mode, settings, envelope, source, platform::Now(), fileNumber);
  text = composed.text;
  caret = composed.caret;
  headerLines = composed.headerLines;
  messageId = composed.messageId;
  ownArticle = composed.ownArticle;
  changed = false;
  // The answers to these messages are not used: the text is already in place and Start succeeds
  // either way.
  if (composed.followupByEmail) CConfirm::Ask(kConfirmFollowupByEmail);
  if (composed.noPostingServer && mode != kModeNewEmail) CConfirm::Ask(kConfirmNoPostingServer);
  if (composed.linesLeftOut > 0) {
    const std::string question = FormatText(">>>>> %d lines deleted", composed.linesLeftOut);
    const std::string title = Title();
    // The texts must be set before Ask. Title and question are named strings so that the pointers
    // stay valid until the question has been answered.
    CConfirm::SetTexts(title.c_str(), question.c_str());
    CConfirm::Ask(kConfirmLinesLeftOut);
  }
  return true;
}

bool Composer::StartEdit(const std::string& postFileText, std::uint32_t id, long number, bool isDraft, bool post) {
  std::vector<std::string> lines = SplitLines(postFileText);
  // An "IHAVE " line at the top of a post file carries the message id. It is kept aside and taken
  // out, so the editor shows just the article.
  if (!lines.empty() && lines[0].compare(0, 6, "IHAVE ") == 0) {
    messageId = lines[0].substr(6);
    lines.erase(lines.begin());
  }
  headerLines = 0;
  for (const auto& l : lines) {
    // The blank line that ends the headers is counted as well: five header lines give 6. A text
    // without a blank line counts as headers throughout.
    ++headerLines;
    if (l.empty()) break;
    if (StartsAny(l, "subject: ")) sourceSubject = std::string(ValueOf(l));
  }
  text = JoinLines(lines);
  itemId = id;
  fileNumber = number;
  draft = isDraft;
  isPost = post;
  caret = 0;
  changed = false;
  return true;
}

// Accepts the modes that start without a source article; follow-ups and replies are refused, as is
// an outbox item.
bool Composer::StartRecovered(const std::string& keptText, long number) {
  if (mode != kModePostToGroup && mode != kModePostToChosenGroups && mode != kModeNewEmail) return false;
  fileNumber = number;
  TakeKeptText(keptText);
  const std::string id = SourceHeader(SplitLines(text), "Message-ID");
  // An id already in the kept text is used again, so the article keeps its identity; otherwise a
  // new one is made from the file number, which must be set by then.
  messageId = id.empty() ? NewMessageId(settings, platform::Now(), fileNumber) : id;
  return true;
}

void Composer::TakeKeptText(const std::string& keptText) {
  std::vector<std::string> lines = SplitLines(keptText);
  headerLines = 0;
  for (const auto& l : lines) {
    ++headerLines;
    if (l.empty()) break;
  }
  text = JoinLines(lines);
  caret = text.size();
  // Recovered text counts as unsaved until a Write succeeds.
  changed = true;
}

std::string Composer::Title() const {
  switch (mode) {
    case kModePostToGroup: case kModePostToChosenGroups: return "Post New Article";
    case kModeFollowup: case kModeReplyByEmail: return "(Followup) - " + sourceSubject;
    case kModeNewEmail: return "EMail New Article";
    case kModeEditOutboxItem: return draft ? "(DRAFT) - " + sourceSubject : sourceSubject;
  }
  return sourceSubject;
}

std::vector<Composer::Button> Composer::Buttons() const {
  std::vector<Button> b;
  switch (mode) {
    case kModePostToGroup: case kModeFollowup: case kModePostToChosenGroups:
      b = {{kCmdPost, "Post"}, {kCmdSave, "Save"}};
      break;
    case kModeReplyByEmail: case kModeNewEmail:
      b = {{kCmdMail, "Mail"}, {kCmdSave, "Save"}};
      break;
    case kModeEditOutboxItem:
      b = {{kCmdSaveEdit, "Save"}, {kCmdPostEdit, isPost ? "Post" : "EMail"}};
      break;
  }
  b.push_back({kCmdCancel, "Cancel"});
  b.push_back({kCmdAttachment, "Attachment"});
  b.push_back({kCmdHeaders, "Headers"});
  b.push_back({kCmdRot13, "ROT-13"});
  return b;
}

int Composer::PlacementSlot() const { return IsEmailMode(mode) ? kSlotComposeEmail : kSlotComposeArticle; }

const char* Composer::EncodingName(AttachEncoding e) {
  switch (e) {
    case AttachEncoding::Text: return "Text";
    case AttachEncoding::Uu: return "UUEncoded";
    case AttachEncoding::Xx: return "XXEncoded";
    case AttachEncoding::Base64: return "Base 64";
    case AttachEncoding::Yenc: return "yEnc";
  }
  return "";
}

// Base 64 turns MIME on whatever the caller asked. The caret is passed along so that it keeps its
// place when the Subject line before it grows.
void Composer::SetAttachment(const std::string& path, AttachEncoding encoding, bool mime) {
  attachment.present = true;
  attachment.path = path;
  attachment.encoding = encoding;
  attachment.mime = mime || encoding == AttachEncoding::Base64;
  // A multi-part yEnc post names its parts in each subject when written.
  if (encoding != AttachEncoding::Yenc) AddSubjectSuffix(text, headerLines, MakeShortName(path), &caret);
  changed = true;
}

// False means that nothing was removed: there was no attachment, or the answer was not 1.
bool Composer::RemoveAttachment() {
  if (!attachment.present) return false;
  if (CConfirm::Ask(kConfirmRemoveAttachment) != 1) return false;
  if (attachment.encoding != AttachEncoding::Yenc)
    RemoveSubjectSuffix(text, headerLines, MakeShortName(attachment.path), &caret);
  // Cleared last, because taking off the suffix still needs the path and the encoding.
  attachment = PostAttachment{};
  return true;
}

// Allowed once per text, because ApplyHeaders overwrites the References line that it takes the id
// from.
bool Composer::SupersedesAllowed() const { return mode == kModeFollowup && ownArticle && !superseded; }

std::vector<std::string> Composer::ExtraHeaderLines() const {
  return {settings.customHeaders[0], settings.customHeaders[1], settings.customHeaders[2]};
}

// The order is the order of choice: the value in the text, the group's default, the group itself,
// the groups posted to, then "poster". Blank and repeated values are dropped by add.
std::vector<std::string> Composer::FollowupChoices() const {
  std::vector<std::string> out;
  auto add = [&](const std::string& v) {
    if (!v.empty() && std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  };
  std::string current, newsgroups;
  for (const auto& l : SplitLines(text)) {
    if (l.empty()) break;
    if (StartsAny(l, "followup-to: ") && current.empty()) current = std::string(ValueOf(l));
    if (StartsAny(l, "newsgroups: ") && newsgroups.empty()) newsgroups = std::string(ValueOf(l));
  }
  add(current);
  add(settings.followupTo);
  add(settings.groupName);
  // "a.b, c.d" gives "a.b" and "c.d". An empty header value still makes one pass, with an empty
  // piece that add ignores.
  for (std::size_t at = 0; at <= newsgroups.size();) {
    std::size_t end = newsgroups.find(',', at);
    if (end == std::string::npos) end = newsgroups.size();
    std::string g = newsgroups.substr(at, end - at);
    while (!g.empty() && g.front() == ' ') g.erase(0, 1);
    add(g);
    at = end + 1;
  }
  add("poster");
  return out;
}

// Works on the text split into lines, where end is the index of the blank line after the headers.
// New headers gather in added and go in together before that line, so they come out in the order
// of the steps below. Lines that exist already are found by prefix, without regard to case.
void Composer::ApplyHeaders(const HeaderChoice& c) {
  std::vector<std::string> lines = SplitLines(text);
  std::size_t end = 0;
  while (end < lines.size() && !lines[end].empty()) ++end;
  auto find = [&](std::string_view lowerPrefix) -> long {
    for (std::size_t i = 0; i < end; ++i)
      if (StartsAny(lines[i], lowerPrefix)) return static_cast<long>(i);
    return -1;
  };
  std::vector<std::string> added;
  long caretLine = -1;           // an existing header the caret moves to
  long firstEmptyAdded = -1;     // index in `added` of the first empty value
  std::vector<std::string> bodyNotes;
  const std::string from = settings.fromAddress;
  // A header that is already there is not added twice; the first one met is remembered for the
  // caret. The first new header without a value is remembered by its index in added, as its final
  // line is not known yet.
  auto want = [&](bool ticked, std::string_view lowerPrefix, const std::string& line, bool emptyValue) {
    if (!ticked) return;
    const long at = find(lowerPrefix);
    if (at >= 0) {
      if (caretLine < 0) caretLine = at;
      return;
    }
    if (emptyValue && firstEmptyAdded < 0) firstEmptyAdded = static_cast<long>(added.size());
    added.push_back(line);
  };
  want(c.approved, "approved: ", "Approved: " + from, false);
  want(c.distribution, "distribution: ", "Distribution: na", false);
  if (c.expires) {
    // 2592000 seconds are 30 days.
    std::string date = HeaderDate(platform::Now() + 2592000, settings.timeZone);
    // Drops the last word of the date, the part after its final blank.
    date = date.substr(0, date.rfind(' '));
    want(true, "expires: ", "Expires: " + date, false);
  }
  want(c.replyTo, "reply-to: ", "Reply-To: " + (settings.replyTo.empty() ? from : settings.replyTo), false);
  if (c.followupTo && !c.followupToValue.empty()) {
    const std::string value = c.followupToValue.substr(0, 119);
    const long at = find("followup-to: ");
    if (at >= 0) {
      // The new value goes to the end of the block instead of replacing the old line, and end must
      // drop by one to stay on the blank line.
      lines.erase(lines.begin() + at);
      --end;
    }
    added.push_back("Followup-to: " + value);
    bodyNotes.push_back("    [ Followups set to: " + value + " ]");
  }
  // "poster" applies just when no Followup-To line exists and the box for a given value is not
  // ticked, so the two choices never both add a header.
  if (c.followupPoster && find("followup-to: ") < 0 && !c.followupTo) {
    added.push_back("Followup-to: poster");
    bodyNotes.push_back("  [ Followups set to: poster ]");
  }
  want(c.keywords, "keywords: ", "Keywords: ", true);
  want(c.noArchive, "x-no-archive: ", "X-no-archive: yes", false);
  if (c.newsgroups && !c.newsgroupsValue.empty()) {
    std::string joined;
    for (const auto& g : c.newsgroupsValue) joined += (joined.empty() ? "" : ",") + g;
    const long at = find("newsgroups: ");
    // Replaced in place, so that the line keeps its position among the headers.
    if (at >= 0) lines[static_cast<std::size_t>(at)] = "Newsgroups: " + joined;
    else added.push_back("Newsgroups: " + joined);
  }
  want(c.summary, "summary: ", "Summary: ", true);
  want(c.to, "to: ", "To: ", true);
  want(c.cc, "cc: ", "Cc: ", true);
  want(c.bcc, "bcc: ", "Bcc: ", true);
  if (c.to || c.cc || c.bcc) emailHeadersAdded = true;
  // The extra lines are added as they are, cut to 62 characters, with no look for an existing
  // header of that name.
  for (int k = 0; k < 3; ++k)
    if (c.extra[k] && !c.extraText[k].empty()) added.push_back(c.extraText[k].substr(0, 62));

  lines.insert(lines.begin() + static_cast<long>(end), added.begin(), added.end());
  const std::size_t blockEnd = end + added.size();
  // One more than the header lines, since headerLines includes the blank line.
  headerLines = static_cast<int>(blockEnd) + 1;
  if (!bodyNotes.empty()) {
    std::vector<std::string> notes;
    for (const auto& n : bodyNotes) {
      notes.push_back("");
      notes.push_back(n);
      notes.push_back("");
    }
    const std::size_t bodyAt = std::min(blockEnd + 1, lines.size());
    // If the text ended without a blank line, one is added first; otherwise the notes would join
    // the header block.
    if (bodyAt == lines.size() && blockEnd == lines.size()) lines.push_back("");
    lines.insert(lines.begin() + static_cast<long>(std::min(blockEnd + 1, lines.size())), notes.begin(), notes.end());
  }
  // Turns a follow-up to one's own article into its replacement. The last id in References is the
  // one superseded: "<a@x> <b@x>" gives "Supersedes: <b@x>". One "Re: " is taken off the subject.
  // Lines are rewritten in place, so no line index moves.
  if (c.supersedes && SupersedesAllowed()) {
    for (std::size_t i = 0; i < blockEnd; ++i) {
      if (StartsAny(lines[i], "references: ")) {
        const std::string refs(ValueOf(lines[i]));
        const std::size_t open = refs.rfind('<');
        lines[i] = "Supersedes: " + (open == std::string::npos ? refs : refs.substr(open));
      } else if (StartsAny(lines[i], "subject: ")) {
        std::string v(ValueOf(lines[i]));
        if (StartsAny(v, "re: ")) v.erase(0, 4);
        lines[i] = "Subject: " + v;
      }
    }
    superseded = true;
  }
  text = JoinLines(lines);
  changed = true;
  // The offset of a line's first character, counting one line feed after each line before it.
  auto offsetOf = [&](std::size_t line) {
    std::size_t o = 0;
    for (std::size_t i = 0; i < line && i < lines.size(); ++i) o += lines[i].size() + 1;
    return o;
  };
  if (firstEmptyAdded >= 0) {
    const std::size_t line = end + static_cast<std::size_t>(firstEmptyAdded);
    caret = offsetOf(line) + lines[line].size();
  } else if (caretLine >= 0) {
    const std::size_t line = static_cast<std::size_t>(caretLine);
    caret = offsetOf(line) + (lines[line].find(':') == std::string::npos ? 0 : lines[line].find(':') + 2);
  }
}

// Each kind of text has three codes in a row, one per way of leaving: Escape in an e-mail gives
// 0x20083 + 1 = 0x20084.
int Composer::AbandonCode(Abandon action) const {
  const int column = action == Abandon::CancelButton ? 0 : action == Abandon::Escape ? 1 : 2;
  const int base = mode == kModeEditOutboxItem ? 0x20086 : IsEmailMode(mode) ? 0x20083 : 0x20080;
  return base + column;
}

std::string Composer::AbandonQuestion() const {
  return std::string("Do you want to abandon this ") +
         (mode == kModeEditOutboxItem ? "edit?" : IsEmailMode(mode) ? "EMail?" : "post?");
}

// True when there is nothing to ask or the answer is 1; any other answer keeps the text open.
bool Composer::MayAbandon(Abandon action) {
  if (!NeedsAbandonQuestion()) return true;
  const std::string title = Title(), question = AbandonQuestion();
  CConfirm::SetTexts(title.c_str(), question.c_str());
  return CConfirm::Ask(AbandonCode(action)) == 1;
}

Composer::Outcome Composer::Post() { return Write(true); }
Composer::Outcome Composer::Save() { return Write(false); }

// Post and Save differ in submit alone. A failed check returns before anything is written, with
// the caret at the place to correct.
Composer::Outcome Composer::Write(bool submit) {
  Outcome outcome;
  OutboxEntry entry;
  // A draft may be saved unfinished, so it skips the checks. An outbox item that is not a draft is
  // checked even on Save, because it does not become a draft again.
  const bool runChecks = submit || (mode == kModeEditOutboxItem && !draft);
  if (runChecks) {
    CheckInput input;
    input.hasAttachment = attachment.present;
    input.quotePrefix = settings.quotePrefix;
    input.wrapColumn = wrapColumn;
    if (CConfig* config = TheConfig()) {
      input.crosspostLimit1 = config->Record().CrosspostLimit1;
      input.crosspostLimit2 = config->Record().CrosspostLimit2;
    }
    // Servers marked deleted can still have their bit in the posting mask, so they are taken out
    // here.
    if (CServers* servers = TheServers()) input.postingServers = servers->PostingMask() & ~servers->DeletedMask();
    const CheckOutcome checked = CheckAndSummarize(text, input);
    if (!checked.ok) {
      outcome.caret = checked.caret;
      outcome.openAddHeaders = checked.startAddHeaders;
      caret = checked.caret;
      return outcome;
    }
    entry.destinations = checked.destinations;
    // An id found in the text wins over the one made at the start, as the user may have edited
    // that header.
    if (!checked.messageId.empty()) messageId = checked.messageId;
    if (submit) entry.flags |= kPostSubmitted;
  }
  // Saving an outbox item that is not a draft sets neither the draft nor the submitted flag.
  if (!submit && !(mode == kModeEditOutboxItem && !draft)) entry.flags |= kPostDraft;
  if (mode == kModeEditOutboxItem) entry.id = itemId;

  PostFileRequest request;
  request.text = text;
  if (CConfig* config = TheConfig()) {
    request.filesDirectory = config->FilesDirectory();
    request.allocateFileNumber = [config] { return config->AllocateFileNumber(); };
  }
  request.fileNumber = fileNumber;
  request.messageId = messageId;
  request.linesHeader = (settings.headerFlags & kHdrLines) != 0;
  request.editsOutboxItem = mode == kModeEditOutboxItem;
  if (properties) request.signaturePath = FieldText(properties->SignatureFile);
  request.attachment = attachment;
  request.wrapColumn = wrapColumn;
  request.yencPartSize = yencPartSize;
  request.textPartMode = textPartMode;
  request.entry = entry;
  outcome.written = WritePostFile(request, outbox, submit);
  outcome.done = outcome.written.ok;
  // After a failed write the text still counts as changed, so it is not taken for saved.
  if (outcome.done) changed = false;
  return outcome;
}
