#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decoder/LineDecoder.h"
#include "decoder/BlockFile.h"
#include "decoder/BodyReadAhead.h"
#include "decoder/DecodeOutput.h"
#include "foundation/FileIO.h"
#include "foundation/WorkProgress.h"
#include "platform/MessageTarget.h"

// The decoder: takes decode jobs, reads the bodies of their articles as one
// stream, finds where encoded data begins and in which encoding, hands the
// data lines to the line decoder and reports errors. It runs in steps driven
// by a message it posts to itself.

// Job option flags.
constexpr std::uint32_t kJobFileModeOmitted = 0x0100;   // "begin" lines carry no mode
constexpr std::uint32_t kJobIgnoreTable = 0x0200;
constexpr std::uint32_t kJobIgnoreBeginEnd = 0x0400;
constexpr std::uint32_t kJobIgnoreHeaders = 0x0800;
constexpr std::uint32_t kJobQuiet = 0x1000;
constexpr std::uint32_t kJobPerArticle = 0x4000;
constexpr std::uint32_t kJobAutomatic = 0x8000;

struct DecodeJob {
  int group = 0;
  std::vector<std::uint32_t> articles;  // in reading order
  std::uint32_t options = kJobAutomatic;
  int mode = kModeNone;  // forced encoding when not automatic
  int skipLines = 0;
  std::string stripQuote;
  std::string fileName;  // the user's own name, may include a directory
  std::string signature;
  bool incrementName = false;
  bool incrementExtension = false;
};

// What the decoder needs of the article stores and the group table.
class DecodeArticles {
public:
  struct Article {
    std::string bodyPath;
    std::string subject;
    bool partZero = false;  // the description part of a multi-part post
  };
  virtual ~DecodeArticles() = default;
  // false when the article is missing or has no body.
  virtual bool FindArticle(int group, std::uint32_t id, Article& out) = 0;
  virtual void SetFlags(int group, std::uint32_t id, std::uint32_t set, std::uint32_t clear) = 0;
  virtual int DeleteArticle(int group, std::uint32_t id) = 0;
  virtual std::string GroupName(int group) = 0;
  virtual DecodeSettings GroupSettings(int group) = 0;
  // The configuration's BinaryDecodeDir.
  virtual std::string DecodeBaseDirectory() = 0;
  // A fresh F<n>.LOG path for a saved text file; empty when none can be had.
  virtual std::string NewSavedTextPath() = 0;
};

class Decoder : public platform::MessageTarget {
public:
  static constexpr unsigned kStepMessage = 2046;
  static constexpr int kLinesPerBatch = 16;
  // A step handles batches of lines until this much time has passed.
  static constexpr int kStepBudgetMs = 8;

  explicit Decoder(DecodeArticles& articles);
  ~Decoder() override;

  // Appends a job; the articles should carry ART_DECODING already.
  void QueueDecodeJob(DecodeJob job);
  bool Busy() const { return step != Step::Idle || !jobs.empty(); }
  // One step of the work, as the posted message runs it.
  void RunStep();
  // Runs steps until every job is done (for the headless tool and tests).
  void RunToIdle();

  DecodeOutput& Output() { return output; }
  const LineDecoder& Lines() const { return lines; }

  // Every error report, with its code (after the box or the log).
  std::function<void(int code, const std::string& report)> onError;
  // Lines for the status log in quiet jobs; by default the status keeper.
  std::function<void(const std::string& line)> onLog;

protected:
  void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;

private:
  enum class Step { Idle, StartArticle, ReadLines, EndArticle };
  struct Pending {
    std::uint32_t id;
    std::string bodyPath;
    std::string savedTextPath;
  };

  void Wake();
  void StartJob();
  void ResetStream();
  void StartArticle();
  void ReadLines(std::int64_t deadline);
  void EndOfReading(bool atEnd);
  void EndArticle();
  void FinishJob();
  void ApplyOutcomes(bool success, bool failed);
  void ReportError();
  void Log(const std::string& text);
  void Box(const std::string& text);

  // Reading.
  bool OpenBody(const std::string& path);
  // Starts reading the stream's next body while this one decodes.
  void ReadNextAhead();
  bool NextRawLine(const char*& line, std::size_t& length);
  bool ReadLine(const char*& line, std::size_t& length);
  // The yEnc data lines waiting in the block, decoded without the detection
  // rules when nothing else can apply to them.
  void FastYencLines();
  void UnreadLine() { unread = true; }

  // Detection.
  void ProcessLine(const char* s, std::size_t n);
  void MimeHeader(const char* s, std::size_t n);
  void ContentTypeParameters(std::string_view params);
  void TableLine();
  bool BeginLine(const char* s, std::size_t n);
  void YencHeader(const char* s, std::size_t n);
  void DataLine(const char* s, std::size_t n);
  void ModeConflict();
  void SelectMode(int wanted, std::initializer_list<int> forcedOk);
  void AddBoundary(std::string_view value);

  DecodeArticles& articles;
  DecodeOutput output;
  LineDecoder lines;
  std::deque<DecodeJob> jobs;
  DecodeJob job;
  Step step = Step::Idle;
  int postedSteps = 0;
  int lastGroup = -1;
  WorkTicket work;  // how far the job is, for the status window

  // The stream.
  std::size_t current = 0;
  bool automatic = false;
  bool quiet = false;
  bool perArticle = false;
  int skipCount = 0;
  bool mimeMode = false;
  bool inPartHeaders = false;
  bool inArticleHeaders = false;
  std::vector<std::string> boundaries;
  std::size_t nextBoundary = 0;
  bool applefileSeen = false;
  bool applefileRetry = false;
  bool stopReading = false;
  bool endArticleNow = false;
  std::vector<Pending> pending;
  int filesApplied = 0;  // files finished when the last outcome was applied

  // The current article.
  DecodeArticles::Article article;
  std::string savedTextPath;
  BlockFile body;
  bool bodyOpen = false;
  bool bodyEnded = false;
  std::unique_ptr<char[]> block;
  BodyReadAhead readAhead;  // the next body of a stream
  std::size_t blockStart = 0, blockEnd = 0;
  bool unread = false;
  const char* lastLine = nullptr;
  std::size_t lastLength = 0;
  char lineCopy[LineDecoder::kMaxLine + 1];
};
