#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "servers/RowSelection.h"
#include "platform/UiHost.h"
#include "servers/ServerTable.h"

// "Reset Group Properties for Server": what to do with one server's state
// in every group.
class ResetGroupsModel : public platform::DialogModel {
public:
  enum GetHeadersChoice { kDontChange = 0, kNo = 1, kYes = 2 };
  ResetGroupsModel(const std::string& server, int getHeaders, bool resetHighest)
      : server(server), getHeaders(getHeaders), resetHighest(resetHighest) {}
  std::string DialogName() const override { return "Reset Group Properties for Server"; }
  std::string server;  // shown only
  int getHeaders;      // "Set \"Get Headers\" on all groups"
  bool resetHighest;   // "Reset \"Highest Read\""
};

// Runs the reset dialog for a table server and applies it to every group.
int ResetGroupsForServer(std::uint32_t key, int getHeaders, bool resetHighest);

// A new server record as "Add" makes it: untested ("news" with "Post Here"
// for an empty table), and the configuration's proxy when that is on by
// default.
SERVER NewServerForTable();

// "List of UseNet News Servers".
class ServersDialogModel : public platform::DialogModel, public RowSelection {
public:
  explicit ServersDialogModel(CServers& servers);
  std::string DialogName() const override { return "List of UseNet News Servers"; }

  // On opening: an empty table runs "Add" at once.
  void Open();

  bool ShowDeleted() const { return showDeleted; }
  const char* ShowDeletedText() const { return showDeleted ? "Hide Deleted" : "Show Deleted"; }
  void ToggleShowDeleted();

  std::vector<std::string> Lines() const;
  std::intptr_t ItemData(int row) const override;  // the key
  int RowOfKey(std::uint32_t key) const;

  int Add();          // 1 when a server was added
  int Edit();         // the number edited
  int Delete();       // the number deleted
  int Test();         // the number tested
  int ResetGroups();  // the number reset
  int Reserve();      // the reserve server dialog
  int GetGroupList(); // the number of group lists asked for

  // What "Add" and "Edit" do with a record once its dialog closed with OK
  // (also used by callers that fill in the edit model themselves).
  // With the TLS settings of the edit, stored before the test is offered.
  int AddEdited(const SERVER& record, const SERVERSECURITY* security = nullptr);     // the slot, or -1
  int StoreEdited(const SERVER& record, const SERVERSECURITY* security = nullptr);   // 0 on success

private:
  int RowCount() const override { return static_cast<int>(Keys().size()); }
  std::vector<std::uint32_t> Keys() const;
  void OfferTest(std::uint32_t key);
  // Runs the test on one table server and takes its outcome; the result.
  int TestOne(std::uint32_t key, bool batch);

  CServers& servers;
  bool showDeleted = false;
};
