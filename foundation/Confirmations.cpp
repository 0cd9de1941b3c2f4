/*
 * Decides how a numbered question is put to the user and whether its answer is kept. Ask first
 * looks for a remembered answer in the configuration; without one it combines the table's texts
 * with those left by SetTexts, builds a request, shows it and may store the reply. The settings
 * page is built from the same table, edits its own rows and writes them back through Store. Dialog
 * results are 1, 0 and -1 for yes or OK, no and cancel, while stored answers use the kAnswer
 * values.
 */
#include "foundation/Confirmations.h"

#include <cstdio>

#include "foundation/Config.h"

namespace {

// Order matters twice: the settings page lists its rows in this order, and a lookup takes the
// first entry with a code. Bits 16 to 19 of a code choose the buttons, so renumbering an entry can
// change its dialog: 0x20010 gives 2, 0x30073 gives 3. A null list text keeps an entry off the
// page but an empty one does not, which is how the blank row before the second heading arises.
// Where title and question are both null, as in 0x20080, the words come from SetTexts or the
// dialog has none.
const std::vector<ConfirmEntry> kTable = {
    {0xF0000, nullptr, nullptr, "\tAsk\tYes\tNo\tCancel\tAction"},
    {0x250001, "Disconnect", "Do you want to exit Quorvel?", "Exit Quorvel"},
    {0x20002, "Disconnect while Active", "Do you want to ABORT the active tasks?", "Disconnect while Active"},
    {0x20004, "Disconnect", "Do you want to discard the scheduled tasks?", "Discard scheduled tasks"},
    {0x20008, nullptr, "Do you want to go online now?", "Go online automatically"},
    {0x20009, nullptr, "Go online for groups list?", "Go online for groups list"},
    {0x2000A, nullptr, "Go online for list of posts?", "Go online for list of posts"},
    {0x2000B, nullptr, "Go online to fetch posts?", "Go online to fetch posts"},
    {0x2000C, nullptr, "Do you want to connect and send this Post now?", "Go online to post"},
    {0x2000D, nullptr, "Go online to search for missing parts?", "Go online to search for missing parts"},
    {0x2000E, nullptr, "Do you want to connect and send this EMail now?", "Go online to send Email"},
    {0x2000F, "Queued Posts", "Do you want to post queued posts?", "Post queued posts and email"},
    {0x20010, nullptr, "Delete server from list?", "Delete server from list"},
    {0x2001A, nullptr, "Reset Group properties for server?", "Reset Group properties for server"},
    {0x20011, "You should TEST the server to verify you can use it", "Do you want to TEST it now?", "Test server added to list"},
    {0x20018, nullptr, "Do you want to TEST this reserve server now?", "Test reserve server added to list"},
    {0x410012, nullptr, "Server table is full", nullptr},
    {0x410019, "Proxy connection enabled, but mode not selected", "Please correct it", nullptr},
    {0x410013, "Server does not support XOVER.", "HEAD is not supported in this version!", nullptr},
    {0x410014, nullptr, "You must enter the server name", nullptr},
    {0x20015, nullptr, nullptr, "Test reserve server added to list"},
    {0x10017, nullptr, "Server added to list of active servers", "Server(s) added to list of active servers"},
    {0x20016, nullptr, "Delete selected servers from list of reserved servers?", "Delete selected servers from list of reserved servers"},
    {0x20020, nullptr, "Delete group from list?", "Delete group from list"},
    {0x10021, nullptr, "No group selected for Subscribe", "No group selected for Subscribe"},
    {0x410023, nullptr, "You must configure a \"From:\"", nullptr},
    {0x410024, nullptr, "Group table is full", nullptr},
    {0x410025, nullptr, "You must enter the group name", nullptr},
    {0x20030, nullptr, "Delete selected articles?", "Delete articles from list"},
    {0x20031, "Article body not available", "Do you want to fetch it?", "Fetch unread posts for read"},
    {0x20032, "Do you want to cancel post", nullptr, "Cancel post from newsgroup"},
    {0x20033, "Article has more than 256 parts.", "Do you want to delete them?", "Delete posts with more than 256 parts"},
    {0x20034, nullptr, "Do you want to UnDelete them?", "Undelete deleted parts of post"},
    {0x20035, nullptr, "Do you want to search for them?", "Search for missing parts of post"},
    {0x20036, nullptr, "Do you want to fetch them?", "Fetch unfetched parts of post"},
    {0x20037, nullptr, "Do you want to fetch article bodies?", "Fetch selected articles that are not fetched"},
    {0x20038, "Article already fetched", "Do you want to fetch it again?", "Re-fetch selected article"},
    {0x41003C, nullptr, "No articles selected for delete", nullptr},
    {0x1003D, "Article body not available.", "Fetch already requested", "Fetch already requested"},
    {0x41003E, "Articles", "Only select 1 article for CANCEL", nullptr},
    {0x41003F, nullptr, "You may not cancel someone else's post", nullptr},
    {0x410040, nullptr, "Only select 1 article for PARTS", nullptr},
    {0x10041, "This multipart article has been", "posted multiple times", "Multipart article posted multiple times"},
    {0x410042, nullptr, "You must check \"From\" and/or \"Subject\"", nullptr},
    {0x10043, nullptr, nullptr, "Kill - number of articles acted upon"},
    {0x10044, nullptr, "Kill/Watch rule added to KillFile", "Kill/Watch rule added to KillFile"},
    {0x2004E, "Kill rule found no articles", "Do you want to save this rule?", "Save Kill Rule that did not fire"},
    {0x2004F, nullptr, nullptr, "Retry when Kill Rule does not fire"},
    {0xF0000, nullptr, nullptr, ""},
    {0xF0000, nullptr, nullptr, "\tAsk\tYes\tNo\tCancel\tAction"},
    {0x30045, nullptr, "Do you want to fetch article bodies?", "Fetch article bodies"},
    {0x410047, nullptr, "No articles selected", nullptr},
    {0x410048, "Get selections", "Out of memory", nullptr},
    {0x1003B, nullptr, "Article is not multi-part", "Article is not multi-part"},
    {0x1004B, nullptr, "Article has too many PART n/n", "Article has too many PART n/n"},
    {0x20049, "Shutdown Articles", "Do you want to save changes to article list?", "Save article list during shutdown"},
    {0x41004A, nullptr, "Function temporarily unavailable", nullptr},
    {0x22004C, nullptr, "Do you want to refetch the selected articles?", "Re-fetch selected articles"},
    {0x41004D, nullptr, "No articles selected for ReFetch", nullptr},
    {0x20060, nullptr, "Delete this article?", "delete article being read"},
    {0x20061, "Outbox", "Delete this article?", "delete outbox article being read"},
    {0x20062, nullptr, "Do you want to apply ROT-13?", "Apply ROT-13 to large article"},
    {0x20063, "Warning disk is full - may not be able to save post", "Do you want to continue?", "Continue edit post while disk full"},
    {0x20067, "Attachment", "Do you wish to delete the attachment?", "Remove attachment from post"},
    {0x10068, nullptr, nullptr, "Number lines deleted from large post"},
    {0x10069, "Note: Followup is by EMail", "as requested by poster", "Warn that followup is set to email"},
    {0x1006A, nullptr, "No server selected for POSTing", "Warn no servers selected for posting"},
    {0x1006B, nullptr, "You really should shorten your signature to 4 lines", "Warn of excessively long signature"},
    {0x4006C, "Please correct the syntax error in message header", "Press \"Cancel\" to accept line as-is", "Syntax error in header line of new post"},
    {0x41006D, nullptr, "There is nothing to post", nullptr},
    {0x2006E, "There is nothing to post", "Do you wish to send this email?", "Allow sending empty email"},
    {0x41006F, nullptr, "Please add a \"To:\" or a \"Newsgroups:\" header", nullptr},
    {0x10070, nullptr, "Please add a \"Subject:\" header", "Add missing \"Subject:\" header"},
    {0x410071, nullptr, "Post consists entirely of quoted text", nullptr},
    {0x20072, nullptr, "Post consists mostly of quoted text", "Allow posting mostly quoted text"},
    {0x30073, "The number of groups posted to exceeds your spam filter.", "Do you want to make this post?", "Allow excessive crossposting"},
    {0x30074, "You are posting to more than 6 newsgroups.", "Wouldn't you like to set a \"Followup-To:\" header?", "Set followup for excessive crosspost"},
    {0x30075, "Some lines are longer than 80 characters.", "Do you want to make this post?", "Allow posting long lines"},
    {0x20080, nullptr, nullptr, "Abandon edit of new post"},
    {0x20081, nullptr, nullptr, "ESC - Abandon edit of new post"},
    {0x20082, nullptr, nullptr, "Exit Quorvel - Abandon edit of new post"},
    {0x20083, nullptr, nullptr, "Abandon edit of new email"},
    {0x20084, nullptr, nullptr, "ESC - Abandon edit of new email"},
    {0x20085, nullptr, nullptr, "Exit Quorvel - Abandon edit of new email"},
    {0x20086, nullptr, nullptr, "Abandon edit of outbox post"},
    {0x20087, nullptr, nullptr, "ESC - Abandon edit of outbox post"},
    {0x20088, nullptr, nullptr, "Exit Quorvel - Abandon edit of outbox post"},
    {0x410090, nullptr, "You must select \"From\" and/or \"Subject\"", nullptr},
    {0x410091, nullptr, "\"Apply to\" option \"New posts\" only valid for \"Save\"", nullptr},
    {0x410092, nullptr, "\"Select\" is not a valid \"Action\" for a Kill/Watch Rule", nullptr},
    {0x410093, nullptr, "\"All Selected\" is not a valid \"Kill Criteria\" for a Kill/Watch Rule", nullptr},
    {0x200A0, nullptr, "Delete selected articles?", "Delete articles from outbox"},
    {0x200A1, "Do you want to cancel post", nullptr, "Cancel post from outbox"},
    {0x200A2, "Article posted in last 5 minutes", "Do you want to repost it?", "Repost article within 5 minutes"},
    {0x200A3, nullptr, "Are you sure you want to completely PURGE the selected articles?", "Purge selected outbox articles"},
    {0x200A4, "Resend Draft Post", "Do you want to Edit then Post (EMail) draft items?", "Edit then post (Email) draft item"},
    {0x4100A5, "Outbox", "Only select 1 article for CANCEL", nullptr},
    {0x4100A6, "Outbox Cancel", "EMail messages cannot be cancelled", nullptr},
    {0x4100A7, "Outbox Cancel", "This post has not been sent to any servers yet", nullptr},
    {0x4100A8, "Read article", "Article body not available", nullptr},
    {0x4100A9, "Resend article", "Article body not available", nullptr},
    {0x4100AA, nullptr, "Function temporarily unavailable", nullptr},
    {0x4100AB, "Edit article", "Article body not available", nullptr},
    {0x300B0, "File already exists", "Do you want to overwrite it?", "Save - overwrite existing file"},
    {0x4100B1, nullptr, "Enter Output FileName", nullptr},
    {0x4100B2, nullptr, "Memory full", nullptr},
    {0x4400B3, nullptr, "You must configure the \"EMail Address:\" and \"SMTP Server\"", nullptr},
    {0x810001, nullptr, "The modem carrier (DCD) has dropped", nullptr},
    {0x810002, nullptr, "The disk is full", nullptr},
    // Asked by the followup while PostingFlags bit 9 is set; its answer lives
    // in that bit. The code itself says OK only, but the caller needs a
    // Yes/No answer.
    {0x810003, "Followup", "Do you want to include the original headers?", nullptr, kButtonsYesNo},
};

// Held for the next Ask whatever its code, so SetTexts must come directly before the question it
// is meant for.
std::string pendingTitle;
std::string pendingQuestion;
// Separate from the strings so that an empty text given to SetTexts still replaces the table's
// wording.
bool hasPendingTitle = false;
bool hasPendingQuestion = false;

void ClearPendingTexts() {
  pendingTitle.clear();
  pendingQuestion.clear();
  hasPendingTitle = hasPendingQuestion = false;
}

}  // namespace

const std::vector<ConfirmEntry>& ConfirmTable() { return kTable; }

// The pointer leads into the constant table, so callers must not free it. Null means the code has
// no entry, which Ask turns into a visible placeholder.
const ConfirmEntry* FindConfirmEntry(int code) {
  for (const auto& e : kTable)
    if (e.code == code) return &e;
  return nullptr;
}

// An explicit set in the table wins over the one coded in bits 16 to 19. For 0x810003 the bits
// give 0x81 & 0xF = 1, a lone OK, but its entry names kButtonsYesNo. A code outside the table
// still gets a set from its bits.
int ConfirmButtonSetOf(int code) {
  if (const ConfirmEntry* e = FindConfirmEntry(code); e && e->buttonSet) return e->buttonSet;
  return (code >> 16) & 0xF;
}

// The columns are the answers that can be remembered, not the buttons shown. A Yes/No question of
// the only-yes kind therefore has no No column, matching AnswerToRemember, and OK is kept as Yes.
// Headings and unknown sets get 0, which Select and Store take as a row without choices.
std::uint32_t ConfirmColumnMask(int buttonSet) {
  switch (buttonSet) {
    case kButtonsOk:
    case kButtonsYesNoOnlyYes: return kColumnAsk | kColumnYes;
    case kButtonsYesNo: return kColumnAsk | kColumnYes | kColumnNo;
    case kButtonsYesNoCancel: return kColumnAsk | kColumnYes | kColumnNo | kColumnCancel;
    case kButtonsOkCancel: return kColumnAsk | kColumnYes | kColumnCancel;
  }
  return 0;
}

bool IsListedConfirmation(int code) { return !(code & (kConfirmNoCheckBox | kConfirmInConfigFlag)); }

platform::ConfirmRequest MakeConfirmRequest(int code, const std::string& title, const std::string& question,
                                            bool defaultYes) {
  platform::ConfirmRequest r;
  r.code = code;
  r.title = title;
  r.question = question;
  const int set = ConfirmButtonSetOf(code);
  switch (set) {
    case kButtonsYesNo:
    case kButtonsYesNoOnlyYes:
      r.buttons = {{"&Yes", 1}, {"&No", 0}};
      // Index 1 is No, so the refusing button is the default until defaultYes moves it to index 0
      // below.
      r.defaultIndex = 1;
      r.escapeResult = 0;
      break;
    case kButtonsYesNoCancel:
      r.buttons = {{"&Yes", 1}, {"&No", 0}, {"&Cancel", -1}};
      r.defaultIndex = 1;
      // Esc counts as No although a Cancel button exists, so Ask returns -1 for this set only when
      // Cancel is chosen or remembered.
      r.escapeResult = 0;
      break;
    case kButtonsOkCancel:
      r.buttons = {{"&Ok", 1}, {"&Cancel", -1}};
      r.defaultIndex = 1;
      r.escapeResult = -1;
      break;
    default:  // a note: OK alone (also for codes outside the table's sets)
      r.buttons = {{"&Ok", 1}};
      r.defaultIndex = 0;
      r.escapeResult = -1;
      break;
  }
  if (defaultYes) r.defaultIndex = 0;
  // The text stays empty when there is no box, and Ask relies on that to ignore a checked reply.
  if (!(code & kConfirmNoCheckBox))
    r.checkText = r.buttons.size() == 1 ? "Don't tell me again" : "Don't ask me again";
  return r;
}

// Translates a dialog result into the value to store; kAnswerAsk means store nothing. Result 0
// becomes kAnswerNo, and a result that is neither 1 nor 0 becomes kAnswerCancel. For an only-yes
// question both turn into kAnswerAsk, so the question comes back next time instead of silently
// refusing from then on.
int AnswerToRemember(int code, int result) {
  const int answer = result == 1 ? kAnswerYes : result == 0 ? kAnswerNo : kAnswerCancel;
  const bool onlyYes = (code & kConfirmOnlyYes) || ConfirmButtonSetOf(code) == kButtonsYesNoOnlyYes;
  if (onlyYes && answer != kAnswerYes) return kAnswerAsk;
  return answer;
}

// A null argument leaves that text alone, so title and question can be set by separate calls, and
// one that is not given falls back to the table.
void CConfirm::SetTexts(const char* title, const char* question) {
  if (title) {
    pendingTitle = title;
    hasPendingTitle = true;
  }
  if (question) {
    pendingQuestion = question;
    hasPendingQuestion = true;
  }
}

int CConfirm::Ask(int code) {
  CConfig* config = TheConfig();
  // A remembered answer returns before any dialog. The pending texts are dropped on this path too,
  // or they would turn up in the next, unrelated question. Without a configuration the question is
  // put each time.
  switch (config ? config->GetConfirmAnswer(code) : kAnswerAsk) {
    case kAnswerYes: ClearPendingTexts(); return 1;
    case kAnswerNo: ClearPendingTexts(); return 0;
    case kAnswerCancel: ClearPendingTexts(); return -1;
  }
  std::string title, question;
  if (const ConfirmEntry* e = FindConfirmEntry(code)) {
    title = e->title ? e->title : "";
    question = e->question ? e->question : "";
  } else {
    // An unknown code is still asked, with its number as the question: 0x20099 shows 20099 with
    // the buttons of set 2.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
    title = "undefined confirmation";
    question = hex;
  }
  // Texts from SetTexts win over the table and over the placeholder. They are cleared before the
  // dialog runs, so a question asked while it is open does not inherit them.
  if (hasPendingTitle) title = pendingTitle;
  if (hasPendingQuestion) question = pendingQuestion;
  ClearPendingTexts();

  const bool defaultYes = config && (config->GetPostingFlags() & kPostDefaultYes);
  const platform::ConfirmRequest request = MakeConfirmRequest(code, title, question, defaultYes);
  const platform::ConfirmReply reply = platform::Ui().Confirm(request);
  int result = reply.result;
  // A reply that matches no button is replaced by the Esc result. For a Yes/No request -1 is not
  // among 1 and 0, so it becomes 0; for a lone OK a 0 becomes -1. This comes before the answer is
  // remembered, so the stored value fits what the caller gets.
  bool offered = false;
  for (const auto& b : request.buttons) offered |= b.result == result;
  if (!offered) result = request.escapeResult;

  if (reply.checked && !request.checkText.empty() && config) {
    const int answer = AnswerToRemember(code, result);
    if (answer != kAnswerAsk) config->SetConfirmAnswer(code, answer);
  }
  return result;
}

ConfirmationsPage::ConfirmationsPage(const std::uint8_t answers[64], std::uint32_t postingFlags)
    : defaultYes((postingFlags & kPostDefaultYes) != 0) {
  for (const auto& e : kTable) {
    if (!IsListedConfirmation(e.code) || !e.listText) continue;
    const int set = ConfirmButtonSetOf(e.code);
    // Headings carry no columns and a selection of -1, which marks them as rows without an answer.
    if (set == kButtonsHeading) rows.push_back({e.code, e.listText, 0, -1});
    else rows.push_back({e.code, e.listText, ConfirmColumnMask(set), ReadConfirmSlot(answers, e.code)});
  }
}

// Column numbers double as stored answers, in the order ask, yes, no, cancel, since Store writes
// the selection straight into the slot. A refused choice leaves the row as it was.
bool ConfirmationsPage::Select(std::size_t row, int column) {
  if (row >= rows.size() || column < 0 || column > 3) return false;
  // The shift needs the four column bits to lie next to each other from Ask down to Cancel. In an
  // OK/Cancel row column 2 lands on the No bit, which is not in the mask, and is refused, while
  // column 3 is accepted. A heading's mask of 0 refuses each column.
  if (!(rows[row].columns & (kColumnAsk >> column))) return false;
  rows[row].selected = column;
  return true;
}

// Skips rows without columns, which keeps a heading's -1 out of the answers. Codes that are not on
// the page get no write, and of the posting flags only the default-yes bit changes.
void ConfirmationsPage::Store(std::uint8_t answers[64], std::uint32_t& postingFlags) const {
  for (const auto& r : rows)
    if (r.columns) WriteConfirmSlot(answers, r.code, r.selected);
  postingFlags = defaultYes ? postingFlags | kPostDefaultYes : postingFlags & ~kPostDefaultYes;
}

const char* ConfirmAnswerName(int answer) {
  switch (answer) {
    case kAnswerAsk: return "ask";
    case kAnswerYes: return "yes";
    case kAnswerNo: return "no";
    case kAnswerCancel: return "cancel";
  }
  return "?";
}

// Tries each name in turn, which needs the four answer values to be consecutive. The match is
// exact and case-sensitive: "no" gives kAnswerNo, "No" gives -1. The "?" of ConfirmAnswerName is
// not accepted, as the loop stays within the valid values.
int ConfirmAnswerFromName(const std::string& name) {
  for (int a = kAnswerAsk; a <= kAnswerCancel; ++a)
    if (name == ConfirmAnswerName(a)) return a;
  return -1;
}
