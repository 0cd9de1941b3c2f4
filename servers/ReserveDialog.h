#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "servers/RowSelection.h"
#include "platform/UiHost.h"
#include "servers/ReserveServers.h"

// "Input File Name": one file name, under a title of the caller's.
class FileNameModel : public platform::DialogModel {
public:
  explicit FileNameModel(const std::string& title) : title(title) {}
  std::string DialogName() const override { return "Input File Name"; }
  std::string title;
  std::string fileName;
  bool forSaving = false;  // the file is written (browsing may name a new one)
};

// A reserve record's list line: "%08lX\t%s\t%s\t%s\t%s".
std::string ReserveLine(const SERVER& record);
// The flags column of that line.
std::string ReserveFlags(std::uint32_t flags);
// The path "Test New List" reads: a relative name is taken in the saved
// files directory.
std::string CandidateListPath(const std::string& name);

// "List of Reserve Servers".
class ReserveDialogModel : public platform::DialogModel, public RowSelection {
public:
  // Loads the list; untested records are shown selected.
  explicit ReserveDialogModel(CReserve& reserve);
  // Saves the list when changed and frees it.
  ~ReserveDialogModel() override;
  std::string DialogName() const override { return "List of Reserve Servers"; }

  std::string Caption() const;
  static const char* Heading() { return " Key            Seen               Tried              Flags      Name"; }
  static std::vector<int> TabStops() { return {40, 90, 140, 170, 210}; }

  std::vector<std::string> Lines() const;
  int Rows() const { return reserve.Count(); }
  std::string Line(int row) const;
  void SelectUntested();
  std::intptr_t ItemData(int row) const override;  // the key
  int RowOfKey(std::uint32_t key) const { return reserve.IndexOfKey(key); }

  int Use();     // the number added to the server table
  int Delete();  // the number deleted
  int Test();    // the number tested
  int Edit();    // the number edited
  int Add();     // 1 when a record was added
  // "Test New List" and "Save List" with the file name asked for.
  int TestNewList();
  int SaveList();
  // The same with the name given.
  int ImportList(const std::string& name);
  int WriteList(const std::string& name);

private:
  int RowCount() const override { return reserve.Count(); }
  int TestOne(std::uint32_t key, bool batch);
  void OfferTest(std::uint32_t key);

  CReserve& reserve;
};
