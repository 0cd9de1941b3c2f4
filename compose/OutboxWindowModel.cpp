// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include "compose/OutboxWindowModel.h"

#include <algorithm>
#include <set>

#include "articles/SaveArticles.h"
#include "foundation/Config.h"
#include "platform/UiHost.h"

// The periods become signed here so that Store can recognise a negative entry before converting
// back.
OutboxProperties OutboxProperties::Of(const OutboxStore& store) {
  const OUTBOXHDR& h = store.Header();
  return {(h.Flags & kOutboxDeleteWhenSent) != 0, static_cast<std::int32_t>(h.ExpirePosted),
          static_cast<std::int32_t>(h.ExpireFailed), static_cast<std::int32_t>(h.ExpireShown),
          static_cast<std::int32_t>(h.ExpireDeleted)};
}

// Checks all four periods before storing any, so a bad value leaves the outbox untouched. 0 and
// 36500 pass; -1 and 36501 are refused.
bool OutboxProperties::Store(OutboxStore& store, std::string& problem) const {
  for (std::int32_t days : {expirePosted, expireFailed, expireShown, expireDeleted})
    if (days < 0 || days > 36500) {
      problem = "The expiry periods are days from 0 (never) to 36500";
      return false;
    }
  store.SetProperties(deleteWhenSent, static_cast<std::uint32_t>(expirePosted), static_cast<std::uint32_t>(expireFailed),
                      static_cast<std::uint32_t>(expireShown), static_cast<std::uint32_t>(expireDeleted));
  return true;
}

OutboxWindowModel::OutboxWindowModel(OutboxStore& store) : store(store), commands(store) { Rebuild(); }

// Remembers the selection by item id, because row numbers shift. If id 7 stands in row 1 and a new
// item arrives at the head, id 7 is selected again in row 2. The ids have to be read before shown
// is cleared; items that are gone or now hidden drop out of the selection.
void OutboxWindowModel::Rebuild() {
  std::set<std::uint32_t> chosen;
  for (int row : SelectedRows())
    if (row < Rows()) chosen.insert(IdAt(row));
  shown.clear();
  for (const OutboxItem& item : store.Items())
    if (showDeleted || !item.Deleted()) shown.push_back(item.Id());
  columns = OutboxServerColumns();
  ClearSelection();
  for (int row = 0; row < Rows(); ++row)
    if (chosen.count(IdAt(row))) Select(row, true);
}

// The item may have left the store since the last Rebuild, in which case the line is empty. The
// row itself must be in range, as IdAt throws otherwise.
std::string OutboxWindowModel::Line(int row) const {
  const OutboxItem* item = store.FindById(IdAt(row));
  return item ? OutboxLine(*item, columns) : std::string();
}

void OutboxWindowModel::ToggleShowDeleted() {
  showDeleted = !showDeleted;
  Rebuild();
}

bool OutboxWindowModel::Selection(const char* verb, std::vector<std::uint32_t>& ids) {
  ids.clear();
  return SelectedIds("articles", verb, ids);
}

// The ids are collected first, since the command may change the store and Rebuild replaces the row
// list. Rebuild runs even when the command reports false.
bool OutboxWindowModel::Delete(bool ask) {
  std::vector<std::uint32_t> ids;
  if (!Selection("delete", ids)) return false;
  const bool done = commands.Delete(ids, ask);
  Rebuild();
  return done;
}

bool OutboxWindowModel::Undelete() {
  std::vector<std::uint32_t> ids;
  if (!Selection("undelete", ids)) return false;
  const bool done = commands.Undelete(ids);
  Rebuild();
  return done;
}

bool OutboxWindowModel::Purge() {
  std::vector<std::uint32_t> ids;
  if (!Selection("purge", ids)) return false;
  const bool done = commands.Purge(ids);
  Rebuild();
  return done;
}

bool OutboxWindowModel::Resend() {
  std::vector<std::uint32_t> ids;
  if (!Selection("resend", ids)) return false;
  const bool done = commands.Resend(ids);
  Rebuild();
  return done;
}

bool OutboxWindowModel::Cancel() {
  std::vector<std::uint32_t> ids;
  if (!Selection("cancel", ids)) return false;
  return commands.Cancel(ids) != 0;
}

bool OutboxWindowModel::Read() {
  std::vector<std::uint32_t> ids;
  return Selection("read", ids) && commands.Open(ids, 3);
}

bool OutboxWindowModel::Edit() {
  std::vector<std::uint32_t> ids;
  return Selection("edit", ids) && commands.Open(ids, 21);
}

bool OutboxWindowModel::Query(OutboxQuery& query) {
  std::vector<std::uint32_t> ids;
  if (!Selection("query", ids)) return false;
  // Taking the front relies on Selection returning true only with at least one id.
  const OutboxItem* item = store.FindById(ids.front());
  if (!item) return false;
  query = QueryOutboxItem(*item);
  return true;
}

bool OutboxWindowModel::Save() {
  std::vector<std::uint32_t> ids;
  if (!Selection("save", ids)) return false;
  std::vector<std::string> paths;
  std::string subject;
  // Items without a post file are skipped, and the subject comes from the first item that has one.
  // With three selected and one lacking a file, the dialog is set up for two.
  for (std::uint32_t id : ids)
    if (std::string path = store.GetPostFilePath(id); !path.empty()) {
      if (paths.empty()) subject = store.GetSubject(id);
      paths.push_back(path);
    }
  CConfig* config = TheConfig();
  if (paths.empty() || !config) return false;
  SaveArticlesModel dialog(static_cast<int>(paths.size()), subject, config->Record());
  std::string target;
  // Zero from Accept shows the dialog again, a negative value gives up, and a positive one leaves
  // the loop with target ready for writing.
  for (;;) {
    if (platform::Ui().Run(dialog) != platform::IdOk) return false;
    const int accepted = dialog.Accept(*config, target);
    if (accepted < 0) return false;
    if (accepted > 0) break;
  }
  return WriteSavedArticles(target, paths, dialog.options) > 0;
}
