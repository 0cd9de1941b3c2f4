#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UiHost.h"

// The program's questions and notes: one table of entries named by code, one
// small dialog, and answers the user may ask to have remembered.
//
// Code bits: 0-15 the entry (its low byte picks the remembered-answer slot),
// 16-19 the button set, 21 only Yes may be remembered, 22 no check box (never
// silenced, not listed), 23 the answer lives in a configuration flag.

enum ConfirmButtonSet {
  kButtonsOk = 1,
  kButtonsYesNo = 2,
  kButtonsYesNoCancel = 3,
  kButtonsOkCancel = 4,
  kButtonsYesNoOnlyYes = 5,
  kButtonsHeading = 15,
};

constexpr int kConfirmOnlyYes = 0x200000;
constexpr int kConfirmNoCheckBox = 0x400000;
constexpr int kConfirmInConfigFlag = 0x800000;

// Column bits of the Confirmations page.
constexpr std::uint32_t kColumnAsk = 1u << 31;
constexpr std::uint32_t kColumnYes = 1u << 30;
constexpr std::uint32_t kColumnNo = 1u << 29;
constexpr std::uint32_t kColumnCancel = 1u << 28;

struct ConfirmEntry {
  int code;
  const char* title;     // null: none
  const char* question;  // null: none
  const char* listText;  // null: not listed
  int buttonSet = 0;     // 0: the code's own
};

// The whole table, in its fixed order (heading rows included).
const std::vector<ConfirmEntry>& ConfirmTable();
const ConfirmEntry* FindConfirmEntry(int code);

int ConfirmButtonSetOf(int code);
std::uint32_t ConfirmColumnMask(int buttonSet);
// Listed on the page: no bit 22, no bit 23.
bool IsListedConfirmation(int code);

// The dialog for a code: title, question, buttons, default, Esc and check box.
platform::ConfirmRequest MakeConfirmRequest(int code, const std::string& title, const std::string& question,
                                            bool defaultYes);
// The answer the check box remembers for a result (0 = nothing to remember).
int AnswerToRemember(int code, int result);

class CConfirm {
public:
  // Replaces the table's title and/or question (null: keep) for the next Ask.
  static void SetTexts(const char* title, const char* question);
  // 1 yes/OK, 0 no, -1 cancel. A remembered answer returns at once.
  static int Ask(int code);
};

// The Confirmations page without widgets: the listed entries in table order,
// each with its columns and the remembered answer selected.
class ConfirmationsPage {
public:
  struct Row {
    int code;
    std::string text;
    std::uint32_t columns;  // kColumn* bits; 0 for a heading row
    int selected;           // 0 Ask, 1 Yes, 2 No, 3 Cancel; -1 for a heading row
  };

  // From a copy of ConfirmAnswers and PostingFlags (the sheet's copy).
  ConfirmationsPage(const std::uint8_t answers[64], std::uint32_t postingFlags);

  const std::vector<Row>& Rows() const { return rows; }
  // false when the row is a heading or the column is not offered.
  bool Select(std::size_t row, int column);
  bool DefaultYes() const { return defaultYes; }
  void SetDefaultYes(bool on) { defaultYes = on; }

  // Writes every non-heading row's column into answers and the "Default
  // action is YES" bit into postingFlags.
  void Store(std::uint8_t answers[64], std::uint32_t& postingFlags) const;

private:
  std::vector<Row> rows;
  bool defaultYes;
};

// "ask", "yes", "no", "cancel" and back; -1 for an unknown name.
const char* ConfirmAnswerName(int answer);
int ConfirmAnswerFromName(const std::string& name);
