#pragma once
#include <string>
#include <vector>

// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include "articles/Articles.h"
#include "decoder/Decoder.h"
#include "platform/UiHost.h"

// "Manual": the user orders the articles, may force an encoding and sets the
// decoding options; the articles are then decoded as one stream.

// The "Manually Decode Binary Attachments" dialog without widgets.
class ManualDecodeModel : public platform::DialogModel {
public:
  struct Entry {
    std::uint32_t id;
    std::uint32_t lines;
    std::string subject;
  };
  explicit ManualDecodeModel(const std::vector<ArticleNode*>& articles, int group = 0);
  std::string DialogName() const override { return "Manually Decode Binary Attachments"; }
  // "Decode 1 Article" / "Decode %d Articles".
  std::string Title() const;
  // "%5ld\t%s": the lines and the subject (at most 246 characters).
  std::string RowText(std::size_t row) const;

  const std::vector<Entry>& Entries() const { return entries; }
  // Up and Down move the entry and return its new row; Remove takes it out
  // (true when the list is now empty and the dialog closes).
  std::size_t Up(std::size_t row);
  std::size_t Down(std::size_t row);
  bool Remove(std::size_t row);
  // The two exclusive check boxes.
  void SetIncrementName(bool on);
  void SetIncrementExtension(bool on);

  // The job "Decode" queues: the entries in order, one stream.
  DecodeJob Job(int group) const;

  // The encodings in the order of the choice: Auto, Base 64, UUDecode,
  // XXDecode, Binary, BinHex, yEnc.
  static const std::vector<std::string>& EncodingNames();
  int group = 0;
  int encoding = 0;  // index into EncodingNames, = the decoder's mode
  std::string fileName;
  std::string stripQuote;
  int skip = 0;  // 0 to 255
  std::string signature;
  bool ignoreHeaders = false;
  bool ignoreBeginEnd = false;
  bool ignoreTable = false;
  bool fileModeOmitted = false;
  bool incrementName = false;
  bool incrementExtension = false;

private:
  std::vector<Entry> entries;
};

// Marks the articles as being decoded and queues the job. Returns the
// number of articles handed over.
int QueueManualDecode(Articles& store, const DecodeJob& job, Decoder* decoder = nullptr);

// The "Manual" command: the articles with bodies (after the fetch
// question), the dialog, then the job.
int ManualCommand(Articles& store);
