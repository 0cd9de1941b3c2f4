#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UiHost.h"
#include "servers/GroupTable.h"
#include "servers/GroupServersPage.h"

// The group property sheet: one GROUP record edited on seven pages, in
// three modes, with "Override" boxes deciding field by field whether the
// group keeps its own value or follows the default record.

enum GroupSheetMode { kSheetExisting = 0, kSheetDefault = 1, kSheetNew = 2 };

// Runs the sheet on the record; 1 with the edited record when closed with
// OK, else 0. Callers store the record.
int EditGroupSheet(GROUP& record, int mode);

struct GroupSheetPage {
  const char* caption;  // "S)ervers", "P(r)operties", ...
  int dialog;
  char shortcut;  // Alt + the letter switches to the page
};

enum GroupPageId { kPageServers, kPageProperties, kPageFilters, kPagePosting, kPageHeaders, kPageExpiry, kPageDecode };

class GroupSheetModel : public platform::DialogModel {
public:
  GroupSheetModel(const GROUP& record, int mode);
  std::string DialogName() const override { return "Group Properties"; }

  int Mode() const { return mode; }
  std::string Caption() const;  // "Add new newsgroup", the group's name, "Default group properties"
  // The pages in the mode's order (ids and their captions).
  std::vector<GroupPageId> Pages() const;
  static const GroupSheetPage& PageInfo(GroupPageId id);
  bool ScrollingTabs() const;  // CONFIG.Flags bit 16

  // The page and control that have the focus when the sheet opens (or
  // after a refused OK); control is a control id, 0 for none.
  GroupPageId activePage;
  int focusControl = 0;

  // ---- P(r)operties
  struct Properties {
    std::int32_t number = 0;
    std::string name;  // up to 127 characters
    bool subscribed = false;
    bool manual = false;  // shown only
    bool getHeaders = false;
    GROUPFONT listFont{};
    bool listOverride = false;
    GROUPFONT bodyFont{};
    bool bodyOverride = false;
  } properties;
  bool NameReadOnly() const;        // once some server is known to carry the group
  bool GroupControlsShown() const;  // number, name, subscription, headers, overrides, body font
  // The default record has no override boxes: its own boxes show only
  // for the groups.
  bool OverridesShown() const { return mode != kSheetDefault; }
  bool ListFontEnabled() const { return mode == kSheetDefault || properties.listOverride; }
  bool BodyFontEnabled() const { return properties.bodyOverride; }
  // "Select": a font chosen in the platform's chooser (face cut to 31 characters).
  void SelectListFont(const GROUPFONT& font);
  void SelectBodyFont(const GROUPFONT& font);
  std::string ListFontFace() const { return FieldText(properties.listFont.FaceName); }
  std::string BodyFontFace() const { return FieldText(properties.bodyFont.FaceName); }

  // ---- F)ilters
  struct SpewRow {
    bool kill = false;
    std::int32_t parts = 0;
    std::int32_t lines = 0;
  };
  struct Filters {
    bool sizeOverride = false;
    bool killMax = false;
    std::int32_t maxLines = 0;
    bool killMin = false;
    std::int32_t minLines = 0;
    bool spewOverride = false;
    SpewRow spew[3];
  } filters;

  // ---- P)osting: From, Full Name, Organization, Reply-To, Followup-To, Signature File
  struct PostingRow {
    bool override = false;
    std::string text;  // up to 78 characters
  };
  enum PostingField { kPostFrom, kPostFullName, kPostOrganization, kPostReplyTo, kPostFollowupTo, kPostSignature };
  PostingRow posting[6];
  static const char* PostingLabel(int row);

  // ---- H)eaders: the 11 fixed headers, then the three free lines
  struct HeaderRow {
    bool on = false;
    bool override = false;
    std::string text;  // free lines only, up to 62 characters
  };
  static constexpr int kHeaderRows = 14;
  HeaderRow headers[kHeaderRows];
  static const char* HeaderLabel(int row);  // "Date:" ... ; free lines ""
  static std::uint32_t HeaderBit(int row);

  // ---- E)xpiry
  struct Expiry {
    bool override = false;
    std::int32_t deletedDays = 0;
    std::int32_t unreadDays = 0;
    std::int32_t readDays = 0;
  } expiry;

  // ---- D)ecode
  struct Decode {
    bool override = false;
    bool autoDecode = false;
    int dirMode = 0;
    int longNames = 0;
    int collision = 0;
    int afterDecode = 0;
    int onError = 0;
  } decode;
  std::string RootDirectory() const;  // CONFIG.BinaryDecodeDir, shown only

  // ---- S)ervers (existing groups only)
  GroupServersPage& ServersPage() { return servers; }
  // The page's commands; each returns how the sheet closes: IdOk (the
  // sheet's values are taken, as with OK), IdCancel, or 0 (stays open).
  int ServersEdit();
  int ServersGetHeaders();
  int ServersCatchUp();

  // "Restore": back to the record as it was on entry.
  void Restore();
  // "Defaults": the default record's posting, filter, expiry and decode values.
  void Defaults();

  // OK: false (with the focus moved) when the sheet must stay open.
  bool Ok();
  bool Accepted() const { return accepted; }
  // The edited record (valid after Ok()).
  const GROUP& Result() const { return copy; }

private:
  void LoadPages();
  void StorePages();

  int mode;
  GROUP entry;  // as on entry
  GROUP copy;   // the working copy
  GroupServersPage servers;
  bool accepted = false;
};
