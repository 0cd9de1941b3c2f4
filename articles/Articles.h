#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include "articles/ArticleIndex.h"
#include "articles/ArticleListModel.h"
#include "articles/KillFile.h"
#include "articles/OverviewReadAhead.h"
#include "foundation/WorkProgress.h"
#include "platform/MessageTarget.h"

// The articles object of one group: its article index, the requests of the
// communications manager (imports, bodies, flag changes), the list model of
// its window, and the cooperative steps (message 2101) in which loading,
// saving and imports run. Every operation claims bits of the operation mask;
// requests that find the store busy wait in the request queue.
class Articles : public platform::MessageTarget, public ArticleStore {
public:
  static constexpr unsigned kStepMessage = 2101;
  static constexpr std::uint32_t kOpSteps = 0x400;
  static constexpr std::uint32_t kOpRequest = 0x800;
  static constexpr std::uint32_t kOpSaving = 0x4000000;
  static constexpr std::uint32_t kOpOpening = 0x10000000;
  static constexpr std::uint32_t kOpShowing = 0x20000000;
  static constexpr std::uint32_t kOpDeleting = 0x40000000;
  static constexpr std::uint32_t kOpClosing = 0x80000000;
  // Command bits of the window's commands.
  static constexpr std::uint32_t kCmdKillPosts = 0x2000;
  static constexpr std::uint32_t kCmdParts = 0x400000;
  static constexpr std::uint32_t kCmdShowDeleted = 0x2000000;

  enum Step {
    StepIdle = 0, StepReadHeader = 1, StepLoad = 2, StepLoadFailed = 3, StepSave = 6,
    StepBodyGood = 11, StepBodyLong = 12, StepBodyBad = 13, StepImportArticle = 14,
    StepSetFlags = 15, StepDeleteArticle = 16, StepBodyMissing = 17, StepHeadMode = 20,
    StepStartOverview = 21, StepOverviewLine = 22, StepOverviewDone = 23, StepSaveAfterImport = 24,
  };

  // Creates the store of a group and starts loading it.
  explicit Articles(std::int32_t group, CKillFile* killFile = nullptr);
  ~Articles() override;
  Articles(const Articles&) = delete;
  Articles& operator=(const Articles&) = delete;

  // ArticleStore (the group table's cache).
  int DeleteArticleData() override;
  void Close() override;
  void AutoDecodeChanged(bool on) override { SetAutoDecode(on); }
  void OpenWindow() override { ShowArticlesWindow(); }

  // The window's bookkeeping: showing builds the list afresh (every
  // selection cleared); while the store loads or saves the show waits for
  // it. The view that stands for the window is told through the hook.
  void ShowArticlesWindow();
  void HideArticlesWindow();
  enum class WindowEvent { Show, Hide, Closed };
  using WindowHook = std::function<void(Articles& store, WindowEvent event)>;
  static void SetWindowHook(WindowHook hook);
  // Whether a view stands for the windows (the desktop's articles window).
  static bool HasWindowHook();

  void Open(std::int32_t group);
  std::int32_t Group() const { return group; }
  bool IsLoaded() const { return index.loaded; }
  bool IsLoading() const { return index.loading || (mask & kOpOpening); }
  bool IsIdle() const { return mask == 0 && step == StepIdle && queue.empty(); }
  std::uint32_t OperationMask() const { return mask; }
  // Runs the queued work to its end, pumping messages (the headless tool,
  // the benchmark and tests wait here).
  void RunToIdle();

  // Requests of the communications manager.
  // from..to: the numbers the server was asked for; a line numbered outside
  // them is dropped and counted (to 0: any number).
  void ImportOverview(std::uint32_t serverBit, std::uint32_t fileNumber, int xover, std::int32_t value,
                      std::uint32_t from = 0, std::uint32_t to = 0);
  void ImportArticle(std::uint32_t fileNumber, std::uint32_t serverBit);
  void BodyFetched(std::uint32_t id, std::uint32_t fileNumber, std::uint32_t serverMask, int result);
  void BodyMissing(std::uint32_t id, std::uint32_t serverMask);
  void SetFlags(std::uint32_t id, std::uint32_t set, std::uint32_t clear);
  void DeleteArticle(std::uint32_t id);
  void SetAutoDecode(bool on) { autoDecode = on; }
  bool AutoDecode() const { return autoDecode; }

  // Queries; the store must be loaded.
  ARTICLE* FindArticle(std::uint32_t id);
  ArticleNode* FindNode(std::uint32_t id) { return index.Find(id); }
  bool BodyPath(std::uint32_t id, std::string& out);
  bool SubjectOf(std::uint32_t id, std::string& out);

  // The window's commands: a claim waits (pumping messages) up to 30
  // seconds, then "Function temporarily unavailable" and false.
  bool ClaimCommand(std::uint32_t bit);
  void ReleaseCommand(std::uint32_t bit);
  // The selection of a command that holds `bit`: false (bit released) after
  // "No articles selected" or "Out of memory".
  bool CollectSelection(const char* commandName, std::uint32_t bit);
  const std::vector<ArticleNode*>& Selection() const { return selection; }
  const std::vector<int>& SelectionRows() const { return selectionRows; }
  void FreeSelection();
  // Writes a changed record in place (the caller holds a bit).
  void WriteRecord(ArticleNode* node);
  // Queues a save when the header asks for one; it runs when the store is free.
  void SaveIfNeeded();
  // Asks for a body from the article's servers that have not lost it.
  void RequestBody(ArticleNode* node);

  ArticleIndex& Index() { return index; }
  ArticleListModel& List() { return list; }
  CKillFile* KillFile() { return killFile ? killFile : TheKillFile(); }

  // How long a command waits for the store (tests shorten it).
  static void SetClaimWaitMs(int ms);

protected:
  void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;

private:
  struct Request {
    int step;
    std::uint32_t a, b, c;
    std::uint32_t d = 0, e = 0;
  };
  struct Import {
    KillJudge judge;  // before the read-ahead: its threads use it
    OverviewReadAhead readAhead;
    OverviewBatch* batch = nullptr;  // the batch being merged
    std::size_t at = 0;              // its next line
    std::uint32_t serverBit = 0;
    std::uint32_t fileNumber = 0;
    std::int32_t value = 0;
    std::uint32_t last = 0;
    std::uint32_t highest = 0;
    std::uint32_t lines = 0;
    std::uint32_t from = 0, to = 0;  // the numbers asked for; to 0: any
    std::uint32_t outside = 0;       // lines numbered outside them, dropped
    KillFilterState kill;
    bool killing = false;
    WorkTicket work;  // how far the import is, for the status window
  };

  void Submit(const Request& r);
  void Start(const Request& r);
  void RunStep();
  void PostStep();
  void EndOperation();
  void FinishRequest();
  void BeginSave();

  // Requests (OverviewImport.cpp).
  void StartOverview(const Request& r);
  void OverviewLines();
  void OverviewDone();
  void TakeOverviewLine(ParsedOverviewLine& line, std::string_view text);
  void DoImportArticle(std::uint32_t fileNumber, std::uint32_t serverBit);
  void DoBody(std::uint32_t id, std::uint32_t fileNumber, std::uint32_t mask, int result);
  void DoSetFlags(std::uint32_t id, std::uint32_t set, std::uint32_t clear);
  void DoDeleteArticle(std::uint32_t id);
  void ChangeFlags(ArticleNode* node, std::uint32_t flags);
  void RowChanged(ArticleNode* node);

  std::int32_t group = 0;
  CKillFile* killFile = nullptr;
  ArticleIndex index;
  ArticleListModel list{index};
  bool autoDecode = false;
  std::uint32_t mask = 0;
  int step = StepIdle;
  int outstanding = 0;  // step messages posted and not yet handled
  int commandsWaiting = 0;
  bool showRequested = false;
  std::deque<Request> queue;
  std::unique_ptr<Import> import;
  std::vector<ArticleNode*> selection;
  std::vector<int> selectionRows;
};
