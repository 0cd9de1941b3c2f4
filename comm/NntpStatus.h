#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Diagnostics.h"
#include "foundation/SessionLog.h"
#include "platform/MessageTarget.h"

// The e-mail session's number; its row and log lines show "EMail".
constexpr int kEmailSession = 64222;
// The message every tick receiver gets once a second; wparam carries its id.
constexpr unsigned kTickMessage = 0x0113;
// Room in the tick table.
constexpr int kMaxTickEntries = 40;
// Spare rows after the slot rows, for sessions that register themselves.
constexpr int kSpareRows = 3;
// A watched drive with "Stop when disk full" below this many free bytes is full.
constexpr std::int64_t kDiskFullBytes = 5000000;

// One status row per session number.
struct StatusRow {
  static constexpr std::uint32_t kTransferActive = 1u << 31;
  static constexpr std::uint32_t kRepaint = 1u << 30;
  static constexpr std::uint32_t kStarted = 1u << 23;

  int number = -1;  // -1: spare row, free
  std::uint32_t flags = 0;
  int server = 0;
  char host[64] = {};
  char label[10] = {};
  std::uint32_t expectedBytes = 0;
  std::uint32_t receivedBytes = 0;
  std::uint32_t expectedLines = 0;
  std::uint32_t receivedLines = 0;
  int startTime = 0;
  int maxThroughput = 0;
  int wait = 0;  // seconds since the last data while a transfer is active
  int maxWait = 0;
  int file = 0;
  int lastBlock = 0;
  int maxBlock = 0;
  char activity[64] = {};
  bool selected = false;  // the row's line in the row list

  bool Active() const { return (flags & kTransferActive) != 0; }
  bool Started() const { return (flags & kStarted) != 0; }
};

// The modem line as the carrier watch keeps it (held here, run on every tick).
struct LineState {
  int counter = 0;  // 6 up; 1..5 settling; 0 start; -1..-5 lost, settling; -6 lost; 99 polling off
  bool dropped = false;
  int reconnectDelay = 0;
};

// The status keeper: the status rows of every session, the session log, the
// one-second tick every time-out hangs on, the resource and disk watch, and
// the dumps (also for the panic report). Views read the rows and the log by
// reference and follow the change signals; nothing here needs a window.
class NNTPStatus : public QObject, public DiagnosticsSink, public SessionLogSink {
  Q_OBJECT
public:
  enum View { LogView = 0, View1 = 1, View2 = 2 };
  enum Pane { MessagePane = 0, ResourcePane = 1, ClockPane = 2 };

  NNTPStatus();
  ~NNTPStatus() override;

  // Start of the run: the tick starts, the configured view is chosen,
  // "Logging started" is logged and modem polling is switched off.
  void Start();
  // End of the run: the view goes back into the configuration, which is
  // saved; the tick stops and the rows are freed.
  void Shutdown();

  // Rows. Slot rows 1..n are addressed directly, other numbers are looked up
  // among the spare rows, and an unknown number falls back to the last row.
  void CreateRows(int n);
  void AddRow(int number);
  void RemoveRow(int number);
  void StartRow(int number, int server, std::string_view host);
  void SetExpected(int number, std::uint32_t bytes, std::uint32_t lines);
  void AddReceived(int number, int bytes, int lines);  // negative values subtract
  void EndTransfer(int number);
  void EndSession(int number);
  void SetFile(int number, int file);
  void SetLabel(int number, std::string_view label);
  bool AnyStarted() const;
  // The transfers under way, summed for a progress figure: how many, and
  // how far by lines (the count every transfer expects, unlike bytes).
  struct Transfers {
    int count = 0;
    std::uint64_t receivedLines = 0;
    std::uint64_t expectedLines = 0;
  };
  Transfers ActiveTransfers() const;
  int LinesPercent(int number);
  // Judges a received body against its file F<file>.<extension> (TMP while
  // it is a work file, TXT once the body has its stored name): -1 no body,
  // -2 incomplete, 1 too short, 2 too long, 0 fine.
  int Verdict(int number, const char* extension = "TMP");

  int SlotCount() const { return slotCount; }
  const std::vector<StatusRow>& Rows() const { return rows; }
  // The row the lookup rule picks for `number`; null before CreateRows.
  const StatusRow* FindRow(int number) const;
  void SetRowSelected(int index, bool selected);

  // The one-second tick. Receivers get kTickMessage with their id. id 0
  // takes the next id from 100 up; a taken id or a full table returns 0.
  int RegisterTick(platform::MessageTarget* session, int id);
  void UnregisterTick(int id);
  // Runs one tick now (the timer calls this; tests drive it directly).
  void Tick();
  // Set while a watched drive with "Stop when disk full" is nearly full.
  bool DiskFull() const { return diskFullFlag; }
  // Asks for fresh resource figures at the next tick (a click on the pane).
  void RefreshResources();

  // The session log.
  void Log(int number, std::string_view text, const char* label = nullptr);
  // SessionLogSink: a line of the articles and the decoder.
  void AppendSessionLine(std::string_view text) override { Log(0, text); }
  const std::deque<std::string>& LogLines() const { return log; }
  void Purge();
  std::string SaveLog() { return WriteDump("LOG", "NNTP Status Log", "", ""); }
  // Writes a dump of the rows and the log into the panics directory and
  // returns its file name (empty when it could not be written).
  std::string WriteDump(std::string_view extension, std::string_view title, std::string_view line1,
                        std::string_view line2);

  // Row texts as the views draw them (drawing raises the maxima).
  std::string View1Text(int index);
  std::string View2Text(int index);
  static const char* View1Header();
  static const char* View2Header();
  static const char* LogHeader();

  int CurrentView() const { return view; }
  void SetView(int v);
  const std::string& Title() const { return title; }
  void SetTitle(std::string text);
  const std::string& PaneText(Pane pane) const { return panes[pane]; }
  LineState& Line() { return line; }

  // The carrier watch (connection control) runs on every tick and answers
  // whether it saw the carrier drop in this tick.
  void SetCarrierWatch(std::function<bool()> watch) { carrierWatch = std::move(watch); }
  // Where the resource check reads its figures; tests put in their own.
  void SetFreeSpaceSource(std::function<std::int64_t(int drive)> source);
  void SetMemorySource(std::function<void(int& loadPercent, std::int64_t& freeBytes, bool& known)> source);

  // DiagnosticsSink, for the panic report.
  void AppendLogLine(const std::string& line) override;
  std::string WriteDump(const std::string& kind, const std::vector<std::string>& lines) override;

Q_SIGNALS:
  void rowsReset();
  void rowChanged(int index);
  void logAboutToAppend(int index);
  void logAppended(int index);
  void logAboutToDropOldest(int count);
  void logDroppedOldest(int count);
  void logReset();
  void paneChanged(int pane);
  void titleChanged();
  void viewChanged(int view);
  void warningBeep();

private:
  StatusRow* Lookup(int number);
  void Touch(StatusRow& row);
  void AppendLog(std::string line);
  void TrimLog(std::size_t keepAtMost);
  void CheckResources();
  void CheckDiskFull();
  void ReportCarrierLoss();
  void AskNote(int code, const std::string& caption, const std::string& question);
  int ShownPercent(const StatusRow& row) const;
  int Throughput(StatusRow& row, std::int64_t now);
  int ShownWait(StatusRow& row);
  // What both views show of a row first; false for a spare or unknown row.
  struct Shown {
    StatusRow* row = nullptr;
    bool active = false;
    std::int64_t now = 0;
    int thru = 0;
    int wait = 0;
  };
  bool ShownRow(int index, Shown& shown);

  struct TickEntry {
    int id = 0;  // 0: free
    QPointer<platform::MessageTarget> session;  // clears itself when the receiver goes
  };

  std::vector<StatusRow> rows;
  int slotCount = 0;
  bool rowsCreated = false;
  std::int64_t createdAt = 0;

  std::vector<TickEntry> ticks;
  int nextTickId = 100;
  QTimer timer;
  bool inTick = false;
  bool reentryBoxUp = false;
  std::int64_t lastTick = 0;
  int tickCount = 0;
  int resourceChecks = 0;
  int lastMinute = -1;

  std::deque<std::string> log;
  bool dumping = false;

  int view = View1;
  std::string title = "Status";
  std::string panes[3];
  LineState line;
  std::function<bool()> carrierWatch;

  // Resource and disk watch.
  std::function<std::int64_t(int)> freeSpace;
  std::function<void(int&, std::int64_t&, bool&)> memory;
  std::uint8_t watched[8] = {};
  std::int64_t driveFree[8] = {};
  bool driveKnown[8] = {};
  int memoryLoad = -1;
  std::int64_t memoryFree = -1;
  bool diskFullResult = false;
  bool diskFullFlag = false;
  bool forceResources = true;
};

// The status keeper of this process; null while none exists.
NNTPStatus* StatusKeeper();
