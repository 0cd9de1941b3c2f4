#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "articles/ArticleNode.h"
#include "articles/KillFile.h"
#include "platform/UiHost.h"

// The rule dialog ("Kill selected Posts", "Add new Kill/Watch Rule", "Edit
// Kill/Watch Rule") and the list dialog ("Kill/Watch File") as models: the
// view binds the controls and calls Press() for the buttons.

class KillRuleDialog : public platform::DialogModel {
public:
  enum Form { KillSelected, AddNew, EditRule };
  enum Button { Apply, AddToKillFile, OpenKillFile, Restart };

  // Opens with the last choices remembered in the kill file (an edit: with
  // the rule's own), for `group` (0: no group to kill within).
  KillRuleDialog(Form form, CKillFile& killFile, std::int32_t group, std::string groupName);
  std::string DialogName() const override;

  // The first selected article fills the texts (and the post it belongs to).
  void FillFromArticle(const ArticleNode& article);
  void FillFromRule(const KillRule& rule);

  // Validates the button's choices (showing what is wrong) and, when they
  // pass, remembers them and builds the rule; true when the dialog closes.
  bool Press(Button button);
  Button Pressed() const { return pressed; }
  const KillRule& Rule() const { return rule; }

  // What the form offers.
  std::string ApplyButtonText() const { return form == KillSelected ? "Apply" : "Save"; }
  bool KillFileButtonsShown() const { return form == KillSelected; }
  bool ApplyToEnabled() const { return form == KillSelected; }
  std::vector<int> Actions() const;   // KillAction values offered
  std::vector<int> Criteria() const;  // KillCriteria values offered
  // The edit form's dates: "Expiry  ..." and "Last fired  ...".
  std::string ExpiryText() const;
  std::string LastFiredText() const;

  Form form;
  std::int32_t group;
  std::string groupName;
  bool subjectChecked = false, fromChecked = false;
  std::string subject, from;
  bool caseSensitive = false, inactivity = false, enabled = true, withinGroup = false;
  int action = KillKill, applyTo = ApplyAll, criteria = CritExact, retain = RetainSingle;
  // For "Article Parts": the post of the first selected article.
  std::string starred;
  int parts = 0;

private:
  struct Values;
  void Take(const Values& v);
  Values Current() const;
  bool Refuse(int code) const;

  CKillFile& killFile;
  KillRule rule;
  KillRule edited;  // the rule an edit started from
  Button pressed = Apply;
  struct Values {
    bool subjectChecked, fromChecked;
    std::string subject, from;
    bool caseSensitive, inactivity, enabled, withinGroup;
    int action, applyTo, criteria, retain;
  };
  Values opened{};
};

class KillListDialog : public platform::DialogModel {
public:
  // Every rule (group 0), or opened for a group (its title names the group).
  KillListDialog(CKillFile& killFile, std::int32_t group = 0, std::string groupName = std::string());
  std::string DialogName() const override { return "Kill/Watch File"; }
  // "Kill/Watch File", or "Kill/Watch file - %s" for a group.
  std::string Title() const;

  static const char* Heading() {
    return "Group   Enabled   Last Used     #hits        Retain         Action      Rule";
  }
  std::vector<std::string> Lines() const;
  std::string CountText() const;  // "%d Rules"
  static std::string RuleLine(const KillRule& rule);

  int selected = -1;  // the selected rule, -1 for none
  // The commands; each saves the kill file. False when nothing was done.
  bool Delete();
  bool Insert(KillRule rule);  // from the rule dialog's "Add new" form
  bool Edit(KillRule rule);    // from the rule dialog's "Edit" form
  bool MoveUp();
  bool MoveDown();
  // False after "No articles selected" with the command's name.
  bool RequireSelection(const char* command) const;
  // What the rule dialog of Insert and Edit opens on.
  CKillFile& KillFile() const { return killFile; }
  std::int32_t Group() const { return group; }
  const std::string& GroupName() const { return groupName; }

private:
  CKillFile& killFile;
  std::int32_t group;
  std::string groupName;
};
