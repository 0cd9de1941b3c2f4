#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compose/OutboxCommands.h"
#include "compose/OutboxStore.h"
#include "compose/OutboxView.h"
#include "servers/RowSelection.h"

// The OutBox Properties dialog's values: "Delete messages when sent" and
// the four expiry periods in days (0 = never).
struct OutboxProperties {
  bool deleteWhenSent = false;
  std::int32_t expirePosted = 0, expireFailed = 0, expireShown = 0, expireDeleted = 0;

  static OutboxProperties Of(const OutboxStore& store);
  // OK: stores them into the outbox and saves it; false with the reason
  // when a period is not 0 to 36500 days.
  bool Store(OutboxStore& store, std::string& problem) const;
};

// The outbox window without widgets: the shown items (newest first, deleted
// ones only while shown), their lines, the selection, the status line, the
// "Show Deleted" switch and every command of the window. The view binds to
// it and redraws when the store changes.
class OutboxWindowModel : public RowSelection {
public:
  explicit OutboxWindowModel(OutboxStore& store);

  // The list from the store again, keeping the selected items selected.
  void Rebuild();
  int Rows() const { return static_cast<int>(shown.size()); }
  std::string Line(int row) const;
  std::uint32_t IdAt(int row) const { return shown.at(static_cast<std::size_t>(row)); }
  std::intptr_t ItemData(int row) const override { return static_cast<std::intptr_t>(IdAt(row)); }
  std::string StatusLine() const { return OutboxStatusLine(store.Counts(showDeleted)); }
  int ServerCount() const { return static_cast<int>(columns.size()); }

  bool ShowingDeleted() const { return showDeleted; }
  // "Show Deleted", or "Hide Deleted" while deleted items are listed.
  const char* ShowDeletedText() const { return showDeleted ? "Hide Deleted" : "Show Deleted"; }
  void ToggleShowDeleted();

  // The commands; each returns false when it did nothing.
  bool Delete(bool ask);
  bool Undelete();
  bool Purge();
  bool Resend();
  bool Cancel();
  bool Read();
  bool Edit();
  // The first selected item's fields for the Query Outbox Article dialog.
  bool Query(OutboxQuery& query);
  // The texts of the selected items that have one, through the Save
  // Articles dialog into one file.
  bool Save();
  // True when nothing is left to show (the window then hides).
  bool NothingShown() const { return shown.empty(); }

  OutboxCommands& Commands() { return commands; }
  OutboxStore& Store() { return store; }

protected:
  int RowCount() const override { return Rows(); }

private:
  bool Selection(const char* verb, std::vector<std::uint32_t>& ids);

  OutboxStore& store;
  OutboxCommands commands;
  std::vector<std::uint32_t> shown;
  std::vector<OutboxServerColumn> columns;
  bool showDeleted = false;
};
