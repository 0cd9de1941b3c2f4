#pragma once
#include <string>
#include <vector>

#include "foundation/Config.h"
#include "foundation/ConfigPages.h"
#include "foundation/Confirmations.h"
#include "foundation/RecordText.h"

// The configuration sheet "Quorvel Configuration" without widgets: ten
// pages over a working copy of the record, Restore, Defaults and OK. The
// view shows the pages' fields, reports what the user does, and asks this
// model which page and field come forward.
class ConfigSheetModel {
public:
  enum Page {
    kEmailPage, kConfirmationsPage, kPostingPage, kFilesPage, kCommPage,
    kMiscPage, kStatusPage, kControlsPage, kFiltersPage, kAboutPage, kPageCount
  };
  static constexpr const char* kTitle = "Quorvel Configuration";
  static const char* PageCaption(int page);  // "E)Mail", "C)onfirmations", ...
  // The page an Alt+letter brings forward, or -1.
  static int PageOfShortcut(char letter);

  struct Setup {
    std::vector<ProxyProtocol> protocols;            // the proxy list, in table order
    std::vector<ConfigStatusPage::Drive> drives;     // "---" and the drives there are
    bool lineCanBePolled = false;
  };
  // `working` is the copy the sheet edits (and hands back on OK); `live` is
  // the configuration's own record, which goes on changing while the sheet
  // is up.
  ConfigSheetModel(CONFIG& working, const CONFIG& live, Setup setup);

  ConfigEmailPage email;
  ConfirmationsPage confirmations;
  ConfigPostingPage posting;
  ConfigFilesPage files;
  ConfigCommPage comm;
  ConfigMiscPage misc;
  ConfigStatusPage status;
  ConfigControlsPage controls;
  ConfigFiltersPage filters;

  int CurrentPage() const { return current; }
  // The field that gets the focus (after opening or a refusal); may be empty.
  const std::string& FocusField() const { return focusField; }
  // Checks the current page before another comes forward; false (after the
  // message) when it must stay.
  bool SelectPage(int page);
  // The page's window was shown (the Status page then checks its drives).
  void PageShown(int page);

  void ChooseProxyProtocol(int protocol) { comm.ChooseProtocol(protocol, FieldText(live.EmailAddress)); }

  // Back to the values the sheet opened with.
  void Restore();
  // The factory values; the instance number, the run's start and the next
  // file number stay those of the live record and the opening copy.
  void Defaults();
  // Checks every page (the current one first), the proxy rule, and stores
  // the pages into the working copy. false when the sheet stays up, with the
  // page and field to show.
  bool Ok();

private:
  void LoadPages();
  bool CheckPage(int page, FieldProblem& problem) const;
  bool Refuse(const FieldProblem& problem);
  void StoreProxyPassword();

  CONFIG& working;
  const CONFIG& live;
  CONFIG opening;
  std::string openingPassword;  // the proxy password as it was, resolved
  bool passwordKnown = true;    // false: the stored reference could not be resolved
  int current = kEmailPage;
  std::string focusField;
};
