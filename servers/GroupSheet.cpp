/*
 * Edits a group record through page structures, with two private copies behind them: one stays as
 * opened, the other is the working record. LoadPages spreads the working record's fields and flag
 * bits over the pages, and StorePages packs them back, cutting texts to length. The servers page
 * bypasses this and changes the working record directly. Ok checks the name, stores the pages and
 * marks the model accepted; only then does EditGroupSheet overwrite the caller's record.
 */
#include "servers/GroupSheet.h"

#include <algorithm>
#include <cstring>

#include "foundation/Confirmations.h"
#include "servers/CommandTexts.h"
#include "foundation/Config.h"

namespace {

constexpr int kConfirmNameNeeded = 0x410025;
constexpr int kControlGroupName = 1436;
constexpr int kControlFromAddress = 1422;
constexpr std::size_t kNameLength = 127;
// 78 characters and a NUL take 79 of a posting field's 80 bytes; likewise the 62 below fit the 64
// bytes of a custom header.
constexpr std::size_t kPostingLength = 78;
constexpr std::size_t kCustomLength = 62;
constexpr std::size_t kFaceLength = 31;

// PageInfo indexes this table with a GroupPageId, so the rows must stay in the order of that enum,
// not in the order in which a mode shows its pages.
const GroupSheetPage kPages[] = {
    {"S)ervers", 149, 'S'}, {"P(r)operties", 148, 'R'}, {"F)ilters", 147, 'F'}, {"P)osting", 146, 'P'},
    {"H)eaders", 133, 'H'}, {"E)xpiry", 145, 'E'},      {"D)ecode", 144, 'D'},
};

// Returns the array itself, so one mapping serves both reading in LoadPages and writing in
// StorePages. The signature row, like a row out of range, reaches the default case.
char (&PostingText(GROUP& g, int row))[80] {
  switch (row) {
    case GroupSheetModel::kPostFrom: return g.FromAddress;
    case GroupSheetModel::kPostFullName: return g.PosterName;
    case GroupSheetModel::kPostOrganization: return g.Organization;
    case GroupSheetModel::kPostReplyTo: return g.ReplyTo;
    case GroupSheetModel::kPostFollowupTo: return g.FollowupTo;
    default: return g.SignatureFile;
  }
}

// Both tables are indexed by PostingField and must keep its order, or a box would override a
// different field than the one beside it.
const std::uint32_t kPostingOverride[6] = {kGroupOwnFrom,    kGroupOwnPosterName, kGroupOwnOrganization,
                                           kGroupOwnReplyTo, kGroupOwnFollowupTo, kGroupOwnSignature};
const char* const kPostingLabels[6] = {"From Address:", "Full Name:",      "Organization:",
                                       "Reply-To:",     "Followup-To:",    "Signature File:"};

// The row number ties together the label, the bit and the entry in the headers array; a new row
// also needs kHeaderRows raised.
const struct {
  const char* label;
  std::uint32_t bit;
} kHeaderRowsInfo[GroupSheetModel::kHeaderRows] = {
    {"Date:", kHdrDate},
    {"Message-Id:", kHdrMessageId},
    {"Reply-To:", kHdrReplyTo},
    {"Lines:", kHdrLines},
    {"Organization:", kHdrOrganization},
    {"Path:", kHdrPath},
    {"Approved:", kHdrApproved},
    {"X-no-archive: yes", kHdrNoArchive},
    {"NNTP-Posting-Host:", kHdrPostingHost},
    {"Followup-To:", kHdrFollowupTo},
    {"Followup-To: poster", kHdrFollowupPoster},
    {"", kHdrCustom1},
    {"", kHdrCustom2},
    {"", kHdrCustom3},
};
// Rows 11, 12 and 13 stand for the three custom headers. A fixed header added before them must
// move this number too, or the texts would land in the wrong rows.
constexpr int kFirstCustomRow = 11;

char (&CustomField(GROUP& g, int row))[64] {
  return row == kFirstCustomRow ? g.CustomHeader1 : row == kFirstCustomRow + 1 ? g.CustomHeader2 : g.CustomHeader3;
}

void SetBit(std::uint32_t& word, std::uint32_t bit, bool on) { word = on ? word | bit : word & ~bit; }

std::string Cut(const std::string& text, std::size_t length) { return text.substr(0, length); }

// The chooser offers 4 to 60 points; the face is cut to 31 characters.
GROUPFONT WithFaceCut(const GROUPFONT& font) {
  GROUPFONT f = font;
  f.FaceName[kFaceLength] = 0;
  // A negative height loses its sign and a height of 0 is left alone: -12 becomes 12, 2 becomes 4,
  // 72 becomes 60.
  if (f.Height) f.Height = std::clamp(f.Height < 0 ? -f.Height : f.Height, 4, 60);
  return f;
}

}  // namespace

// The servers page is bound to the working copy, not to the caller's record, so its edits are lost
// if the sheet is cancelled.
GroupSheetModel::GroupSheetModel(const GROUP& record, int mode)
    : activePage(kPageProperties), mode(mode), entry(record), copy(record), servers(copy) {
  LoadPages();
  // This opens an existing group on its servers and the default record on its filters; the cases
  // below move the focus to a name or address that has to be filled in first.
  activePage = Pages().front();
  if (mode == kSheetNew) {
    activePage = kPageProperties;
    focusControl = kControlGroupName;
  } else if (mode == kSheetDefault && !copy.FromAddress[0]) {
    activePage = kPagePosting;
    focusControl = kControlFromAddress;
  }
}

std::string GroupSheetModel::Caption() const {
  if (mode == kSheetNew) return "Add new newsgroup";
  if (mode == kSheetDefault) return "Default group properties";
  // Taken from the record as opened, so the title does not follow a name being typed.
  return FieldText(entry.Name);
}

// The first page listed is the one the constructor opens. The servers page is offered for existing
// groups only.
std::vector<GroupPageId> GroupSheetModel::Pages() const {
  switch (mode) {
    case kSheetExisting:
      return {kPageServers, kPageProperties, kPageFilters, kPagePosting, kPageHeaders, kPageExpiry, kPageDecode};
    case kSheetDefault:
      return {kPageFilters, kPagePosting, kPageHeaders, kPageExpiry, kPageProperties, kPageDecode};
    default:
      return {kPageProperties, kPageFilters, kPagePosting, kPageHeaders, kPageExpiry, kPageDecode};
  }
}

const GroupSheetPage& GroupSheetModel::PageInfo(GroupPageId id) { return kPages[id]; }

bool GroupSheetModel::ScrollingTabs() const {
  return TheConfig() && (TheConfig()->Record().Flags & kCfgScrollingTabs);
}

bool GroupSheetModel::NameReadOnly() const { return copy.CarriedMask != 0; }
bool GroupSheetModel::GroupControlsShown() const { return mode != kSheetDefault; }

void GroupSheetModel::SelectListFont(const GROUPFONT& font) { properties.listFont = WithFaceCut(font); }
void GroupSheetModel::SelectBodyFont(const GROUPFONT& font) { properties.bodyFont = WithFaceCut(font); }

const char* GroupSheetModel::PostingLabel(int row) { return row >= 0 && row < 6 ? kPostingLabels[row] : ""; }
const char* GroupSheetModel::HeaderLabel(int row) {
  return row >= 0 && row < kHeaderRows ? kHeaderRowsInfo[row].label : "";
}
// A row out of range gives 0, a mask that selects no bit.
std::uint32_t GroupSheetModel::HeaderBit(int row) {
  return row >= 0 && row < kHeaderRows ? kHeaderRowsInfo[row].bit : 0;
}

std::string GroupSheetModel::RootDirectory() const {
  return TheConfig() ? FieldText(TheConfig()->Record().BinaryDecodeDir) : std::string();
}

// Overwrites whatever the pages hold, so unsaved input must go through StorePages first if it is
// to survive.
void GroupSheetModel::LoadPages() {
  const std::uint32_t f = copy.GroupFlags;
  properties.number = copy.Number;
  properties.name = FieldText(copy.Name);
  properties.subscribed = f & kGroupSubscribed;
  properties.manual = f & kGroupManual;
  properties.getHeaders = f & kGroupGetHeaders;
  properties.listFont = copy.ListFont;
  properties.listOverride = f & kGroupOwnListFont;
  properties.bodyFont = copy.BodyFont;
  properties.bodyOverride = f & kGroupOwnBodyFont;

  filters.sizeOverride = f & kGroupOwnPostSize;
  filters.killMax = f & kGroupKillMaxLines;
  filters.maxLines = copy.MaxLines;
  filters.killMin = f & kGroupKillMinLines;
  filters.minLines = copy.MinLines;
  filters.spewOverride = f & kGroupOwnSpew;
  filters.spew[0] = {(f & kGroupKillSpew1) != 0, copy.SpewParts1, copy.SpewLines1};
  filters.spew[1] = {(f & kGroupKillSpew2) != 0, copy.SpewParts2, copy.SpewLines2};
  filters.spew[2] = {(f & kGroupKillSpew3) != 0, copy.SpewParts3, copy.SpewLines3};

  for (int row = 0; row < 6; ++row)
    posting[row] = {(f & kPostingOverride[row]) != 0, FieldText(PostingText(copy, row))};

  for (int row = 0; row < kHeaderRows; ++row) {
    const std::uint32_t bit = kHeaderRowsInfo[row].bit;
    headers[row].on = copy.HeaderGenFlags & bit;
    // Each header has two bits in the same word: its own choice, and the override bit that
    // OverrideOf derives from it.
    headers[row].override = copy.HeaderGenFlags & OverrideOf(bit);
    headers[row].text = row >= kFirstCustomRow ? FieldText(CustomField(copy, row)) : std::string();
  }

  // Both lists fill their structures by position, so reordering the members of Expiry or Decode
  // would silently swap values of the same type.
  expiry = {(f & kGroupOwnExpiry) != 0, copy.ExpireDeletedDays, copy.ExpireUnreadDays, copy.ExpireReadDays};
  decode = {(f & kGroupOwnDecode) != 0, (f & kGroupAutoDecode) != 0, copy.DecodeDirMode, copy.LongNameMode,
            copy.CollisionMode,         copy.AfterDecodeMode,          copy.DecodeErrorMode};
}

// Writes every page, including those never opened, which is harmless because LoadPages filled them
// from the same copy. The group number and the manual flag are not written back.
void GroupSheetModel::StorePages() {
  std::uint32_t& f = copy.GroupFlags;
  // The default record does not show these controls, so its name and these flags stay as they
  // were.
  if (mode != kSheetDefault) {
    CopyField(copy.Name, Cut(properties.name, kNameLength));
    SetBit(f, kGroupSubscribed, properties.subscribed);
    SetBit(f, kGroupGetHeaders, properties.getHeaders);
    SetBit(f, kGroupOwnListFont, properties.listOverride);
    SetBit(f, kGroupOwnBodyFont, properties.bodyOverride);
    copy.BodyFont = properties.bodyFont;
  }
  copy.ListFont = properties.listFont;
  // The default record's body font follows its list font.
  if (mode == kSheetDefault) copy.BodyFont = copy.ListFont;

  SetBit(f, kGroupOwnPostSize, filters.sizeOverride);
  SetBit(f, kGroupKillMaxLines, filters.killMax);
  copy.MaxLines = filters.maxLines;
  SetBit(f, kGroupKillMinLines, filters.killMin);
  copy.MinLines = filters.minLines;
  SetBit(f, kGroupOwnSpew, filters.spewOverride);
  SetBit(f, kGroupKillSpew1, filters.spew[0].kill);
  SetBit(f, kGroupKillSpew2, filters.spew[1].kill);
  SetBit(f, kGroupKillSpew3, filters.spew[2].kill);
  copy.SpewParts1 = filters.spew[0].parts;
  copy.SpewLines1 = filters.spew[0].lines;
  copy.SpewParts2 = filters.spew[1].parts;
  copy.SpewLines2 = filters.spew[1].lines;
  copy.SpewParts3 = filters.spew[2].parts;
  copy.SpewLines3 = filters.spew[2].lines;

  for (int row = 0; row < 6; ++row) {
    SetBit(f, kPostingOverride[row], posting[row].override);
    // The text is cut first, since the edit box may hold more than the fixed field can take.
    CopyField(PostingText(copy, row), Cut(posting[row].text, kPostingLength));
  }

  for (int row = 0; row < kHeaderRows; ++row) {
    const std::uint32_t bit = kHeaderRowsInfo[row].bit;
    SetBit(copy.HeaderGenFlags, bit, headers[row].on);
    SetBit(copy.HeaderGenFlags, OverrideOf(bit), headers[row].override);
    if (row >= kFirstCustomRow) CopyField(CustomField(copy, row), Cut(headers[row].text, kCustomLength));
  }

  SetBit(f, kGroupOwnExpiry, expiry.override);
  copy.ExpireDeletedDays = expiry.deletedDays;
  copy.ExpireUnreadDays = expiry.unreadDays;
  copy.ExpireReadDays = expiry.readDays;

  SetBit(f, kGroupOwnDecode, decode.override);
  SetBit(f, kGroupAutoDecode, decode.autoDecode);
  // The pages hold these modes as int while the record has one byte for each, so values must stay
  // within 0 to 255.
  copy.DecodeDirMode = static_cast<std::uint8_t>(decode.dirMode);
  copy.LongNameMode = static_cast<std::uint8_t>(decode.longNames);
  copy.CollisionMode = static_cast<std::uint8_t>(decode.collision);
  copy.AfterDecodeMode = static_cast<std::uint8_t>(decode.afterDecode);
  copy.DecodeErrorMode = static_cast<std::uint8_t>(decode.onError);
}

void GroupSheetModel::Restore() {
  // Assigned in place, so the servers page's reference stays good and edits made through that page
  // are undone as well.
  copy = entry;
  LoadPages();
}

void GroupSheetModel::Defaults() {
  // The pages are stored first because LoadPages refills them all at the end; otherwise input that
  // the defaults do not replace, such as the name, the fonts and the override boxes, would be
  // lost.
  StorePages();
  // Record 0 holds the defaults. Without it the values stay as they are, but the flags below are
  // still set.
  const GROUP* d = TheGroups() ? TheGroups()->GroupAt(0) : nullptr;
  if (d) {
    copy.ExpireDeletedDays = d->ExpireDeletedDays;
    copy.ExpireUnreadDays = d->ExpireUnreadDays;
    copy.ExpireReadDays = d->ExpireReadDays;
    copy.MaxLines = d->MaxLines;
    copy.MinLines = d->MinLines;
    copy.SpewLines1 = d->SpewLines1;
    copy.SpewLines2 = d->SpewLines2;
    copy.SpewLines3 = d->SpewLines3;
    copy.SpewParts1 = d->SpewParts1;
    copy.SpewParts2 = d->SpewParts2;
    copy.SpewParts3 = d->SpewParts3;
    std::memcpy(copy.FromAddress, d->FromAddress, sizeof copy.FromAddress);
    std::memcpy(copy.PosterName, d->PosterName, sizeof copy.PosterName);
    std::memcpy(copy.Organization, d->Organization, sizeof copy.Organization);
    std::memcpy(copy.ReplyTo, d->ReplyTo, sizeof copy.ReplyTo);
    std::memcpy(copy.SignatureFile, d->SignatureFile, sizeof copy.SignatureFile);
    // Of the default record's group flags only this one is taken over.
    SetBit(copy.GroupFlags, kGroupAutoDecode, d->GroupFlags & kGroupAutoDecode);
    // Copies DecodeDirMode and the four bytes after it in one go, so it depends on the layout of
    // GROUP: the mode fields must stay adjacent.
    std::memcpy(&copy.DecodeDirMode, &d->DecodeDirMode, 5);
  }
  // The subscription, header and kill switches are turned on whatever the default record says.
  copy.GroupFlags |= kGroupSubscribed | kGroupGetHeaders | kGroupKillMaxLines | kGroupKillMinLines |
                     kGroupKillSpew1 | kGroupKillSpew2 | kGroupKillSpew3;
  copy.GroupFlags &= ~kGroupManual;
  // The header choices become the standard set; their override bits stay.
  copy.HeaderGenFlags = 0xFC000000u | (copy.HeaderGenFlags & 0xFFFFu);
  // Without this the pages would keep the old values, and the next StorePages would write them
  // back over the defaults.
  LoadPages();
}

// An OK in the server dialog counts as an OK for the whole sheet. If the name is then refused, the
// sheet stays open and the server edit remains in the working copy, where StorePages does not
// touch it.
int GroupSheetModel::ServersEdit() {
  if (!servers.Edit()) return 0;
  return Ok() ? platform::IdOk : 0;
}

// Once tasks are queued the sheet closes as cancelled: its values are dropped, but the tasks stay
// queued.
int GroupSheetModel::ServersGetHeaders() { return servers.GetHeaders() ? platform::IdCancel : 0; }
int GroupSheetModel::ServersCatchUp() { return servers.CatchUp() ? platform::IdCancel : 0; }

bool GroupSheetModel::Ok() {
  // An empty name needs its own test, because IsUsableGroupName accepts it. Both tests come before
  // StorePages, so a refusal here leaves the working copy alone; the default record skips them, as
  // its name is not stored.
  if (mode != kSheetDefault && properties.name.empty()) {
    CConfirm::Ask(kConfirmNameNeeded);
    activePage = kPageProperties;
    focusControl = kControlGroupName;
    return false;
  }
  // The name goes out in GROUP commands.
  if (mode != kSheetDefault && !IsUsableGroupName(properties.name)) {
    platform::ShowMessage("The group name must not contain blanks or control characters", Caption(),
                          platform::Buttons::Ok, platform::Icon::Warning);
    activePage = kPageProperties;
    focusControl = kControlGroupName;
    return false;
  }
  StorePages();
  accepted = true;
  return true;
}

int EditGroupSheet(GROUP& record, int mode) {
  GroupSheetModel model(record, mode);
  if (platform::Ui().Run(model) != platform::IdOk) return 0;
  // A sheet closed through ServersEdit has already passed Ok and is not checked twice. If Ok
  // refuses here, the dialog is already gone, so the edit ends with 0 and the caller's record is
  // unchanged.
  if (!model.Accepted() && !model.Ok()) return 0;
  record = model.Result();
  return 1;
}
