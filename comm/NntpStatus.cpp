/*
 * Holds the data behind the status display: rows of counters for the sessions, the session log,
 * and text panes for the clock, the resources and the latest message, with Qt signals announcing
 * changes. Sessions are addressed by number, which FindRow turns into a row; the row setters
 * change fields and set kRepaint, and Tick later turns that mark into rowChanged. Tick also posts
 * the time message to registered sessions, reads memory and disks at intervals, and reports a lost
 * carrier or a full disk. The row setters do nothing until CreateRows has run, and Shutdown drops
 * the rows again. View texts are computed on request and raise the rows' maxima as they go;
 * WriteDump saves both views and the log.
 */
#include "comm/NntpStatus.h"

#include <QCoreApplication>


#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/Confirmations.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/Panic.h"
#include "foundation/TextFormat.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "platform/SystemInfo.h"
#include "platform/UiHost.h"

namespace {

NNTPStatus* keeper = nullptr;

// The version a dump names when the application has set none.
constexpr const char* kVersionText = "0.1";

constexpr const char* kModule = "Nntpstat";
constexpr std::size_t kMaxLogLine = 255;
constexpr int kResourceEvery = 10;  // ticks between memory readings
constexpr int kDiskEvery = 3;       // memory readings between disk readings
// High bit of a DiskWatch byte; the low seven bits hold the drive, 1 for A. So 0x83 means drive C,
// counted as full when it runs low.
constexpr std::uint32_t kStopWhenFull = 0x80;

// Cuts the text to N - 1 bytes and fills the rest with zeros, so the field is always terminated
// and keeps nothing of a longer earlier value. With N = 10, a 12-byte text keeps its first 9
// bytes.
template <std::size_t N>
void CopyField(char (&field)[N], std::string_view text) {
  std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

std::string Channel(int number) {
  if (number == kEmailSession) return "EMail";
  return FormatText("  %02d", number);
}

// Three significant digits and K, M or G for thousands, millions, billions.
std::string SizeText(std::int64_t bytes) {
  if (bytes < 0) bytes = 0;
  if (bytes < 1000) return std::to_string(bytes);
  const char suffixes[] = {'K', 'M', 'G'};
  std::int64_t unit = 1000;
  for (char suffix : suffixes) {
    if (bytes < unit * 1000) {
      // Digits are cut off, not rounded: 1234567 gives 123 hundredths of a million and shows
      // "1.23M", 45678 gives 4567 hundredths of a thousand and shows "45.6K", and 999999 shows
      // "999K".
      std::int64_t hundredths = bytes / (unit / 100);  // value in units × 100
      if (hundredths < 1000) return FormatText("%d.%02d%c", int(hundredths / 100), int(hundredths % 100), suffix);
      if (hundredths < 10000) return FormatText("%d.%d%c", int(hundredths / 100), int(hundredths / 10 % 10), suffix);
      return FormatText("%d%c", int(hundredths / 100), suffix);
    }
    unit *= 1000;
  }
  // Reached from a million million bytes up, where no suffix is left.
  return "?";
}

// The settings in force; the defaults while no configuration object exists.
CONFIG& ConfigRecord() {
  // The result is a reference into the live record, so a caller that assigns to it changes the
  // settings. Without a configuration object such changes land in the static defaults and last
  // only as long as the process.
  if (CConfig* config = TheConfig()) return config->Record();
  static CONFIG defaults = [] {
    CONFIG c{};
    MakeDefaultConfig(c);
    return c;
  }();
  return defaults;
}

std::string FilesDirectory() {
  if (CConfig* config = TheConfig()) return config->FilesDirectory();
  return "FILES";
}

void SaveConfig() {
  if (CConfig* config = TheConfig()) {
    config->MarkChanged();
    config->Save();
  }
}

std::int64_t DefaultFreeSpace(int drive) { return FreeDiskSpace(drive); }

void DefaultMemory(int& load, std::int64_t& freeBytes, bool& known) {
  platform::MemoryStatus m = platform::QueryMemory();
  load = m.loadPercent;
  freeBytes = static_cast<std::int64_t>(m.availableBytes);
  known = m.known;
}

}  // namespace

NNTPStatus* StatusKeeper() { return keeper; }

// The keeper built last is the one StatusKeeper returns and the one both sinks write to. The timer
// is only prepared here; it runs from Start on.
NNTPStatus::NNTPStatus() : freeSpace(DefaultFreeSpace), memory(DefaultMemory) {
  keeper = this;
  SetDiagnosticsSink(this);
  SetSessionLogSink(this);
  timer.setInterval(1000);
  connect(&timer, &QTimer::timeout, this, &NNTPStatus::Tick);
}

NNTPStatus::~NNTPStatus() {
  // Each global is cleared only if it still points here, so destroying an older keeper does not
  // detach a newer one.
  if (GetDiagnosticsSink() == this) SetDiagnosticsSink(nullptr);
  if (GetSessionLogSink() == this) SetSessionLogSink(nullptr);
  if (keeper == this) keeper = nullptr;
}

void NNTPStatus::Start() {
  CONFIG& cfg = ConfigRecord();
  // A stored 0 selects the log and 2 the second view; any other value falls back to the first
  // view.
  view = cfg.StatusView == 0 ? LogView : (cfg.StatusView == 2 ? View2 : View1);
  Q_EMIT viewChanged(view);
  timer.start();
  Log(0, "Logging started");
  // Clearing the port and saving it makes this a one-time step: the next start finds 0 and skips
  // the block.
  if (cfg.CommPort != 0) {
    cfg.CommPort = 0;
    SaveConfig();
    Log(0, "DCD polling disabled for Win32");
    line.counter = 99;
  }
}

// Stores the current view for the next Start, then stops the ticks and drops the rows. Clearing
// rowsCreated lets CreateRows run again; the log and the tick registrations stay.
void NNTPStatus::Shutdown() {
  CONFIG& cfg = ConfigRecord();
  if (CConfig* config = TheConfig()) {
    // The comparison must come before the assignment below, or a changed view would never mark the
    // configuration as changed.
    if (cfg.StatusView != static_cast<std::uint32_t>(view)) config->MarkChanged();
    cfg.StatusView = static_cast<std::uint32_t>(view);
    config->Save();
  }
  timer.stop();
  rows.clear();
  slotCount = 0;
  rowsCreated = false;
  Q_EMIT rowsReset();
}

// ---- rows -------------------------------------------------------------

void NNTPStatus::CreateRows(int n) {
  if (rowsCreated) {
    Panic(kModule, __LINE__, PanicWarning, 110002, 1, n);
    return;
  }
  if (n < 1 || n > 1000) {
    Panic(kModule, __LINE__, PanicWarning, 110003, 1, n);
    return;
  }
  // The first n rows belong to sessions 1 to n, with session k at index k - 1. The kSpareRows
  // after them start with number -1, which marks a spare row as free for AddRow. With n = 4,
  // indexes 0 to 3 are fixed and the spares begin at index 4.
  rows.assign(static_cast<std::size_t>(n + kSpareRows), StatusRow{});
  for (int i = 0; i < n; ++i) {
    rows[i].number = i + 1;
    CopyField(rows[i].label, "unknown");
  }
  slotCount = n;
  rowsCreated = true;
  createdAt = platform::Now();
  Q_EMIT rowsReset();
}

StatusRow* NNTPStatus::Lookup(int number) {
  // The cast is sound because this method is not const, so the rows it reaches belong to a keeper
  // that may be changed.
  return const_cast<StatusRow*>(static_cast<const NNTPStatus*>(this)->FindRow(number));
}

// Returns null only while there are no rows. Fixed numbers are found by index and others by a
// search of the spare rows; a number found in neither, and -1, gets the last row, so callers
// cannot take a non-null result as proof that the number has a row of its own.
const StatusRow* NNTPStatus::FindRow(int number) const {
  if (rows.empty()) return nullptr;
  if (number >= 1 && number <= slotCount) return &rows[number - 1];
  if (number != -1)
    for (std::size_t i = slotCount; i < rows.size(); ++i)
      if (rows[i].number == number) return &rows[i];
  return &rows.back();
}

// Only sets the mark. Tick sends the signal, so many changes to a row within one second cost a
// single repaint.
void NNTPStatus::Touch(StatusRow& row) { row.flags |= StatusRow::kRepaint; }

// Gives a number outside 1 to slotCount, such as the mail session's, one of the spare rows.
// Numbers with a fixed row, numbers already added and a full spare area are each answered with a
// warning, and the rows stay as they were.
void NNTPStatus::AddRow(int number) {
  if (number >= 1 && number <= slotCount) {
    Panic(kModule, __LINE__, PanicWarning, 110004, 1, number);
    return;
  }
  for (std::size_t i = slotCount; i < rows.size(); ++i) {
    if (rows[i].number == number && number != -1) {
      Panic(kModule, __LINE__, PanicWarning, 110005, 1, number);
      return;
    }
  }
  for (std::size_t i = slotCount; i < rows.size(); ++i) {
    if (rows[i].number == -1) {
      rows[i] = StatusRow{};
      rows[i].number = number;
      CopyField(rows[i].label, "<init>");
      Touch(rows[i]);
      // Sent at once, without waiting for the next tick; the mark set by Touch brings a second
      // signal then.
      Q_EMIT rowChanged(static_cast<int>(i));
      return;
    }
  }
  // Every spare row is taken (or there are no rows yet).
  Panic(kModule, __LINE__, PanicWarning, 110001, 1, number);
}

void NNTPStatus::RemoveRow(int number) {
  if (number >= 1 && number <= slotCount) {
    Panic(kModule, __LINE__, PanicWarning, 110006, 1, number);
    return;
  }
  // Only the row of this very number: the fallback row belongs to someone else.
  for (std::size_t i = slotCount; i < rows.size(); ++i) {
    if (rows[i].number == number && number != -1) {
      // Resetting the row sets its number back to -1, which is what makes it free for the next
      // AddRow.
      rows[i] = StatusRow{};
      Q_EMIT rowChanged(static_cast<int>(i));
      return;
    }
  }
}

// Begins a new connection in the row: counters, maxima, file and activity return to their
// defaults, and only the selection survives.
void NNTPStatus::StartRow(int number, int server, std::string_view host) {
  StatusRow* row = Lookup(number);
  if (!row) return;
  bool selected = row->selected;
  *row = StatusRow{};
  row->selected = selected;
  row->number = number;
  row->server = server;
  CopyField(row->host, host);
  CopyField(row->label, "<start>");
  row->flags |= StatusRow::kStarted;
  Touch(*row);
}

// Begins a transfer within the session. The counts restart and startTime becomes the base of
// Throughput and of the elapsed time, while maxBlock, maxThroughput and maxWait go on from earlier
// transfers until StartRow resets them.
void NNTPStatus::SetExpected(int number, std::uint32_t bytes, std::uint32_t lines) {
  StatusRow* row = Lookup(number);
  if (!row) return;
  row->flags |= StatusRow::kTransferActive;
  row->startTime = static_cast<int>(platform::Now());
  row->expectedBytes = bytes;
  row->expectedLines = lines;
  row->receivedBytes = 0;
  row->receivedLines = 0;
  row->wait = 0;
  Touch(*row);
}

void NNTPStatus::AddReceived(int number, int bytes, int lines) {
  StatusRow* row = Lookup(number);
  if (!row) return;
  auto add = [](std::uint32_t& count, int delta) {
    // Summed in 64 bits, so the count stops at its limits and does not wrap: 10 with a delta of
    // -20 becomes 0, and a sum above 0xFFFFFFFF stays at 0xFFFFFFFF.
    std::int64_t v = static_cast<std::int64_t>(count) + delta;
    count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 0xFFFFFFFFLL));
  };
  add(row->receivedBytes, bytes);
  add(row->receivedLines, lines);
  row->lastBlock = bytes;
  row->maxBlock = std::max(row->maxBlock, bytes);
  row->wait = 0;
  Touch(*row);
}

// The counts stay in the row after the transfer, so Verdict and LinesPercent can still be asked
// about it. Tick stops counting the wait once the flag is gone.
void NNTPStatus::EndTransfer(int number) {
  StatusRow* row = Lookup(number);
  if (!row) return;
  row->flags &= ~StatusRow::kTransferActive;
  row->selected = false;
  Touch(*row);
}

void NNTPStatus::EndSession(int number) {
  StatusRow* row = Lookup(number);
  if (!row) return;
  row->flags &= ~StatusRow::kStarted;
  Touch(*row);
}

void NNTPStatus::SetFile(int number, int file) {
  StatusRow* row = Lookup(number);
  if (!row) return;
  row->file = file;
  Touch(*row);
}

void NNTPStatus::SetLabel(int number, std::string_view label) {
  StatusRow* row = Lookup(number);
  if (!row) return;
  CopyField(row->label, label);
  Touch(*row);
}

bool NNTPStatus::AnyStarted() const {
  return std::any_of(rows.begin(), rows.end(), [](const StatusRow& r) { return r.Started(); });
}

NNTPStatus::Transfers NNTPStatus::ActiveTransfers() const {
  Transfers t;
  for (const StatusRow& r : rows) {
    if (r.number == -1 || !r.Active()) continue;
    ++t.count;
    t.expectedLines += r.expectedLines;
    // A row adds no more lines than it expects, so one overlong body cannot hide what others still
    // lack: 250 received of 200 expected adds 200. With no expectation the received count is added
    // as it is.
    t.receivedLines += std::min(r.receivedLines, r.expectedLines ? r.expectedLines : r.receivedLines);
  }
  return t;
}

// Takes an index into the rows, not a session number as the other setters do.
void NNTPStatus::SetRowSelected(int index, bool selected) {
  if (index < 0 || index >= static_cast<int>(rows.size())) return;
  rows[index].selected = selected;
}

// Answers 0 when fewer than 100 lines are expected, since a percentage of so few says little. The
// result is not capped: 300 lines of 200 expected give 150.
int NNTPStatus::LinesPercent(int number) {
  const StatusRow* row = FindRow(number);
  if (!row || row->expectedLines <= 99) return 0;
  return static_cast<int>(static_cast<std::uint64_t>(row->receivedLines) * 100 / row->expectedLines);
}

// Judges a received body by its file and line counts. -1 means no row or an empty file, -2 a file
// much shorter than what was received, 1 too few lines, 2 too many, and 0 a body that fits.
int NNTPStatus::Verdict(int number, const char* extension) {
  const StatusRow* row = FindRow(number);
  if (!row) return -1;
  std::int64_t size = FileSize(MakeNumberedFileName(FilesDirectory(), row->file, extension, 'F'));
  if (size == 0) return -1;
  std::int64_t received = row->receivedBytes;
  // The file may be up to 19 bytes shorter than the received count: with 5000 received, a size of
  // 4981 passes and 4980 gives -2.
  if (size != received - 3 && (received < 3 || received >= 20) && size < received - 19) return -2;
  std::int64_t percent;
  if (row->expectedLines >= 100) {
    percent = static_cast<std::int64_t>(row->receivedLines) * 100 / row->expectedLines;
  } else {
    // With fewer than 100 lines expected no percentage is formed: more than 1000 received lines
    // count as too many, and anything less passes as 100 percent.
    if (row->receivedLines > 1000) return 2;
    percent = 100;
  }
  // Too many lines counts only when more than 200 were expected: 363 of 300 is 121 percent and
  // gives 2, while 180 of 150 is 120 percent and gives 0. Below, 239 of 300 is 79 percent and
  // gives 1.
  if (percent > 120 && row->expectedLines > 200) return 2;
  if (percent < 80) return 1;
  return 0;
}

// ---- the tick -----------------------------------------------------------

int NNTPStatus::RegisterTick(platform::MessageTarget* session, int id) {
  if (!session) return 0;
  auto taken = [this](int candidate) {
    return std::any_of(ticks.begin(), ticks.end(), [candidate](const TickEntry& e) { return e.id == candidate; });
  };
  if (id == 0) {
    do id = nextTickId++;
    while (taken(id));
  } else if (taken(id)) {
    return 0;
  }
  // Entries freed by UnregisterTick have id 0 and are filled first, so the table grows only when
  // no gap is left.
  for (TickEntry& e : ticks) {
    if (e.id == 0) {
      e.id = id;
      e.session = session;
      return id;
    }
  }
  if (static_cast<int>(ticks.size()) >= kMaxTickEntries) return 0;
  ticks.push_back({id, session});
  return id;
}

void NNTPStatus::UnregisterTick(int id) {
  if (id == 0) return;
  for (TickEntry& e : ticks) {
    if (e.id == id) {
      e.id = 0;
      e.session = nullptr;
    }
  }
}

void NNTPStatus::RefreshResources() { forceResources = true; }

void NNTPStatus::SetFreeSpaceSource(std::function<std::int64_t(int)> source) {
  freeSpace = source ? std::move(source) : std::function<std::int64_t(int)>(DefaultFreeSpace);
  forceResources = true;
}

void NNTPStatus::SetMemorySource(std::function<void(int&, std::int64_t&, bool&)> source) {
  memory = source ? std::move(source) : std::function<void(int&, std::int64_t&, bool&)>(DefaultMemory);
  forceResources = true;
}

// Runs once a second from the timer. The order matters: resources are read before CheckDiskFull
// uses the result, and waits are counted before the marks are turned into signals, so an active
// row is repainted on each tick.
void NNTPStatus::Tick() {
  // The timer can fire again while a tick is still busy, for instance if a note shown at its end
  // runs an event loop. Such a call does none of the tick's work; it is logged, and reentryBoxUp
  // keeps a second box from opening over the first. The caption is the time of the last tick that
  // got past its posts.
  if (inTick) {
    const char* text = "The timer has re-entered";
    Log(0, text);
    if (!reentryBoxUp) {
      reentryBoxUp = true;
      Q_EMIT warningBeep();
      platform::ShowMessage(text, FormatClock(lastTick), platform::Buttons::Ok, platform::Icon::Warning);
      reentryBoxUp = false;
    }
    return;
  }
  inTick = true;
  std::int64_t now = platform::Now();

  // Memory is read every tenth tick and the disks on every third of those readings, so about every
  // 30 seconds, unless a refresh is forced.
  if (forceResources || tickCount % kResourceEvery == 0) CheckResources();
  ++tickCount;

  LocalTime lt;
  if (LocalParts(now, &lt) && lt.minute != lastMinute) {
    lastMinute = lt.minute;
    int hour = lt.hour;
    if (!(ConfigRecord().CommFlags & kComm24Hour)) {
      // Twelve-hour form: 0 and 12 both show as 12, and 13 shows as 1.
      hour %= 12;
      if (hour == 0) hour = 12;
    }
    panes[ClockPane] = FormatText("%i:%02i", hour, lt.minute);
    Q_EMIT paneChanged(ClockPane);
  }

  // A receiver may unregister (or register others) while it is told.
  std::vector<TickEntry> receivers = ticks;
  for (const TickEntry& e : receivers)
    if (e.id != 0 && e.session) e.session->Post(kTickMessage, static_cast<std::uintptr_t>(e.id), 0);

  // The watch is asked on each tick, but its answer is acted on only after the rows have been
  // signalled.
  bool dropped = carrierWatch ? carrierWatch() : false;

  lastTick = now;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    StatusRow& row = rows[i];
    if (row.Active()) {
      ++row.wait;
      Touch(row);
    }
    if (row.flags & StatusRow::kRepaint) {
      row.flags &= ~StatusRow::kRepaint;
      Q_EMIT rowChanged(static_cast<int>(i));
    }
  }

  // A carrier loss puts the disk check off to a later tick. Nothing is lost by that, because
  // diskFullFlag is not updated either and the change is still seen then.
  if (dropped) ReportCarrierLoss();
  else CheckDiskFull();
  inTick = false;
}

// Reads memory, and the disks when due, and rebuilds the pane only when a shown value changed or a
// refresh was forced. The full state goes to diskFullResult, which keeps its value between disk
// readings.
void NNTPStatus::CheckResources() {
  bool force = forceResources;
  forceResources = false;
  bool changed = force;

  int load = 0;
  std::int64_t freeMem = 0;
  bool known = false;
  memory(load, freeMem, known);
  // -1 stands for an unknown reading and leaves memory out of the pane text.
  if (!known) load = -1, freeMem = -1;
  if (load != memoryLoad || freeMem != memoryFree) changed = true;
  memoryLoad = load;
  memoryFree = freeMem;

  const CONFIG& cfg = ConfigRecord();
  // An edited drive list is noticed at the next memory reading and is read at once, without
  // waiting for the disks' turn. The copy in watched is also what CheckDiskFull uses, so its
  // letters match the values read here.
  bool watchChanged = std::memcmp(watched, cfg.DiskWatch, sizeof watched) != 0;
  if (force || watchChanged || resourceChecks % kDiskEvery == 0) {
    std::memcpy(watched, cfg.DiskWatch, sizeof watched);
    bool full = false;
    for (int i = 0; i < 8; ++i) {
      int drive = watched[i] & 0x7F;
      std::int64_t free = drive ? freeSpace(drive) : 1;
      // 1 is what a query that cannot tell answers: such a drive shows nothing.
      bool shown = drive >= 1 && drive <= 26 && free > 1;
      // For a drive that is not shown, only the change from shown to hidden counts; its free value
      // is stored as 0 and not compared.
      if (shown != driveKnown[i] || (shown && free != driveFree[i])) changed = true;
      driveKnown[i] = shown;
      driveFree[i] = shown ? free : 0;
      if (shown && (watched[i] & kStopWhenFull) && free < kDiskFullBytes) full = true;
    }
    diskFullResult = full;
  }
  ++resourceChecks;

  if (changed) {
    std::string text;
    if (memoryLoad >= 0) text = FormatText("%d%% ", std::clamp(memoryLoad, 0, 99)) + SizeText(memoryFree);
    for (int i = 0; i < 8; ++i) {
      if (!driveKnown[i]) continue;
      if (!text.empty()) text += ' ';
      text += static_cast<char>('A' + (watched[i] & 0x7F) - 1);
      text += ':';
      text += SizeText(driveFree[i]);
    }
    panes[ResourcePane] = text;
    Q_EMIT paneChanged(ResourcePane);
  }
}

// Reports only the step from not full to full. While the disk stays full nothing more is said, and
// the report can come again once a reading has found enough space.
void NNTPStatus::CheckDiskFull() {
  bool wasFull = diskFullFlag;
  diskFullFlag = diskFullResult;
  if (!diskFullResult || wasFull) return;
  std::string text = "Disk is full: ";
  bool first = true;
  for (int i = 0; i < 8; ++i) {
    if (!(watched[i] & kStopWhenFull) || !driveKnown[i] || driveFree[i] >= kDiskFullBytes) continue;
    if (!first) text += ", ";
    first = false;
    text += static_cast<char>('A' + (watched[i] & 0x7F) - 1);
    text += ':';
  }
  Log(0, text);
  std::uint32_t flags = ConfigRecord().Flags;
  if (flags & (kCfgAlertDiskFull | kCfgPopupDiskFull)) {
    if (flags & kCfgAlertDiskFull) Q_EMIT warningBeep();
    AskNote(kConfirmDiskFull, FormatDateTime(platform::Now()), text);
  }
}

void NNTPStatus::ReportCarrierLoss() {
  Log(0, "The modem carrier (DCD) has dropped");
  if (ConfigRecord().CommFlags & kCommAlertDcdLoss) Q_EMIT warningBeep();
  AskNote(kConfirmDcdDropped, FormatDateTime(platform::Now()), std::string());
}

// A note the user may silence; the confirmation keeps its remembered answer.
void NNTPStatus::AskNote(int code, const std::string& caption, const std::string& question) {
  CConfirm::SetTexts(caption.c_str(), question.empty() ? nullptr : question.c_str());
  CConfirm::Ask(code);
}

// ---- the log ------------------------------------------------------------

void NNTPStatus::Log(int number, std::string_view text, const char* label) {
  std::string lineText = FormatClock(platform::Now());
  lineText += "  ";
  // Marks where the clock text ends. The message pane shows the line from here on, so it has the
  // channel and the text without the time.
  std::size_t bodyAt = lineText.size();
  if (number > 0) {
    lineText += number == kEmailSession ? std::string("EMail  ") : FormatText("%02d  ", number);
    // Lines with a session number also update that session's row; number 0 is for the keeper's own
    // lines and touches none.
    if (StatusRow* row = Lookup(number)) {
      if (label) CopyField(row->label, label);
      // Lines labelled "receive" change the label but leave the activity text, so the row goes on
      // showing what was logged before them.
      if (!label || std::strcmp(label, "receive") != 0) CopyField(row->activity, text);
      Touch(*row);
    }
  }
  lineText.append(text.data(), text.size());
  if (lineText.size() > kMaxLogLine) lineText.resize(kMaxLogLine);
  panes[MessagePane] = lineText.substr(bodyAt);
  AppendLog(std::move(lineText));
  Q_EMIT paneChanged(MessagePane);
}

void NNTPStatus::AppendLogLine(const std::string& text) { Log(0, text); }

void NNTPStatus::AppendLog(std::string text) {
  int index = static_cast<int>(log.size());
  Q_EMIT logAboutToAppend(index);
  log.push_back(std::move(text));
  Q_EMIT logAppended(index);
  // While WriteDump goes through the log no old lines are dropped; it trims the log itself when it
  // is done.
  if (dumping) return;
  // The new line's position may reach the limit, not pass it.
  std::size_t limit = static_cast<std::size_t>(std::max(0, ConfigRecord().StatusLogLines));
  // With StatusLogLines at 500 the log may hold 501 lines; the 502nd brings it back to 501.
  if (log.size() - 1 > limit) TrimLog(limit + 1);
}

void NNTPStatus::TrimLog(std::size_t keepAtMost) {
  if (log.size() <= keepAtMost) return;
  int count = static_cast<int>(log.size() - keepAtMost);
  // The count is announced before the lines go and confirmed afterwards, so a listener can pair
  // the two signals around the removal.
  Q_EMIT logAboutToDropOldest(count);
  log.erase(log.begin(), log.begin() + count);
  Q_EMIT logDroppedOldest(count);
}

void NNTPStatus::Purge() {
  log.clear();
  Q_EMIT logReset();
  Log(0, "Log purged");
}

// ---- views ------------------------------------------------------------

const char* NNTPStatus::View1Header() {
  return "  ch\tStatus\tKExp\tKRead\tLExp\tLRead\t %\tThru\tMaxTh\tWait\tMaxW\tServer";
}
const char* NNTPStatus::View2Header() {
  return "  ch\tFile\tLRead\tThru\tWait\t %\tBlock\tMaxB\tTime\tActivity";
}
const char* NNTPStatus::LogHeader() { return "NNTP Session Log"; }

// Goes by bytes as long as they stay within the expected size, else by lines: 1200 of 1000 bytes
// with 50 of 100 lines shows 50. The cap at 99 keeps the column two digits wide.
int NNTPStatus::ShownPercent(const StatusRow& row) const {
  std::uint64_t percent = 0;
  if (row.expectedBytes && row.receivedBytes <= row.expectedBytes)
    percent = static_cast<std::uint64_t>(row.receivedBytes) * 100 / row.expectedBytes;
  else if (row.expectedLines)
    percent = static_cast<std::uint64_t>(row.receivedLines) * 100 / row.expectedLines;
  return static_cast<int>(std::min<std::uint64_t>(percent, 99));
}

// The average since SetExpected, not the current speed, and 0 during the first second. The maximum
// is raised only when a text is asked for, so peaks between two requests are not recorded.
int NNTPStatus::Throughput(StatusRow& row, std::int64_t now) {
  std::int64_t seconds = now - row.startTime;
  int thru = seconds > 0 ? static_cast<int>(std::min<std::int64_t>(row.receivedBytes / seconds, 0x7FFFFFFF)) : 0;
  row.maxThroughput = std::max(row.maxThroughput, thru);
  return thru;
}

int NNTPStatus::ShownWait(StatusRow& row) {
  // Tick adds 1 each second even while data flows, so the first second is not counted as waiting:
  // a wait of 1 shows 0 and a wait of 5 shows 4.
  int wait = std::max(0, row.wait - 1);
  row.maxWait = std::max(row.maxWait, wait);
  return wait;
}

// Collects what both views need, and returns false for an index out of range or a free spare row,
// for which the views give an empty text. The row pointer in the result is valid only until the
// rows are next rebuilt.
bool NNTPStatus::ShownRow(int index, Shown& shown) {
  if (index < 0 || index >= static_cast<int>(rows.size())) return false;
  StatusRow& row = rows[index];
  if (row.number == -1) return false;
  shown.row = &row;
  shown.active = row.Active();
  shown.now = platform::Now();
  shown.thru = shown.active ? Throughput(row, shown.now) : 0;
  shown.wait = shown.active ? ShownWait(row) : 0;
  return true;
}

std::string NNTPStatus::View1Text(int index) {
  Shown shown;
  if (!ShownRow(index, shown)) return std::string();
  StatusRow& row = *shown.row;
  const bool active = shown.active;
  const int thru = shown.thru, wait = shown.wait;
  // The fields are separated by tabs in the order of View1Header, so a change to one needs the
  // same change in the other. The label is padded or cut to 9 characters.
  return FormatText("%s\t%-9.9s\t%05d\t%05d\t%05ld\t%05ld\t%02d\t%05ld\t%05ld\t%04d\t%04d\t%s",
                    Channel(row.number).c_str(), row.label,
                    active ? static_cast<int>(row.expectedBytes / 1024) : 0,
                    active ? static_cast<int>(row.receivedBytes / 1024) : 0,
                    static_cast<long>(row.expectedLines), static_cast<long>(row.receivedLines),
                    active ? ShownPercent(row) : 0, static_cast<long>(thru),
                    static_cast<long>(row.maxThroughput), wait, row.maxWait, row.host);
}

std::string NNTPStatus::View2Text(int index) {
  Shown shown;
  if (!ShownRow(index, shown)) return std::string();
  StatusRow& row = *shown.row;
  const bool active = shown.active;
  const std::int64_t now = shown.now;
  const int thru = shown.thru, wait = shown.wait;
  std::int64_t elapsed = active ? std::max<std::int64_t>(0, now - row.startTime) : 0;
  // The columns follow View2Header. Minutes are not carried into hours: 3725 seconds show as
  // 62:05.
  return FormatText("%s\t%07ld\t%05ld\t%05ld\t%04d\t%02d\t%04d\t%04d\t%02d:%02d\t%s",
                    Channel(row.number).c_str(), static_cast<long>(row.file),
                    static_cast<long>(row.receivedLines), static_cast<long>(thru), wait,
                    active ? ShownPercent(row) : 0, row.lastBlock, row.maxBlock,
                    static_cast<int>(elapsed / 60), static_cast<int>(elapsed % 60), row.activity);
}

void NNTPStatus::SetView(int v) {
  // Unknown views and the current one are ignored, so viewChanged means a real change here. The
  // choice reaches the configuration in Shutdown.
  if (v < LogView || v > View2 || v == view) return;
  view = v;
  Q_EMIT viewChanged(view);
}

void NNTPStatus::SetTitle(std::string text) {
  if (text == title) return;
  title = std::move(text);
  Q_EMIT titleChanged();
}

// ---- dumps ------------------------------------------------------------

std::string NNTPStatus::WriteDump(std::string_view extension, std::string_view dumpTitle,
                                  std::string_view line1, std::string_view line2) {
  std::int64_t now = platform::Now();
  LocalTime lt{};
  LocalParts(now, &lt);
  // The length is bounded by the field's size, so a directory name that fills the field without a
  // terminator is still read correctly.
  std::string dir = LocalPath(std::string(ConfigRecord().PanicsDir, strnlen(ConfigRecord().PanicsDir, sizeof ConfigRecord().PanicsDir)));
  std::string ext(extension);
  std::string name;
  for (int seq = 0; seq <= 99; ++seq) {
    // The name is year, month, day and a running number of two digits each: the third dump of 5
    // March 2031 is 31030502. The first unused number is taken, and 99 is used even if its file
    // exists.
    name = MakeDataPath(dir, FormatText("%02d%02d%02d%02d", lt.year % 100, lt.month + 1, lt.day, seq), ext);
    if (seq == 99 || !FileExists(name)) break;
  }

  std::vector<std::string> lines;
  QString version = QCoreApplication::applicationVersion();
  lines.push_back(FormatText("Quorvel version %s Build date %s  OS %s",
                             version.isEmpty() ? kVersionText : version.toUtf8().constData(),
                             __DATE__, HostSystemName()));
  lines.emplace_back(dumpTitle);
  lines.emplace_back(line1);
  lines.emplace_back(line2);
  lines.push_back(FormatText("Dump Generated %d/%d/%d %d:%02d", lt.month + 1, lt.day, lt.year, lt.hour, lt.minute));
  lines.emplace_back();
  lines.push_back(title);
  lines.emplace_back();
  lines.emplace_back("Status View 1");
  lines.emplace_back(View1Header());
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].number != -1) lines.push_back(View1Text(static_cast<int>(i)));
  lines.emplace_back();
  lines.emplace_back("Status View 2");
  lines.emplace_back(View2Header());
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].number != -1) lines.push_back(View2Text(static_cast<int>(i)));
  lines.emplace_back();
  lines.emplace_back("Status Log");

  dumping = true;
  CFileIO file;
  bool ok = file.Open(name, CreateWrite) == 0;
  // After the first failed write the remaining lines are skipped, but the file is still closed,
  // and a failing close also makes the dump fail.
  for (const std::string& l : lines)
    if (ok) ok = file.WriteLine(l) == 0;
  for (const std::string& l : log)
    if (ok) ok = file.WriteLine(l) == 0;
  if (file.Close() != 0) ok = false;
  dumping = false;
  // A failed dump shows the error, returns an empty name and leaves the log untrimmed.
  if (!ok) {
    file.ShowError();
    return std::string();
  }
  std::size_t limit = static_cast<std::size_t>(std::max(0, ConfigRecord().StatusLogLines));
  // Drops the oldest lines that were kept back during the dump: with a limit of 500 the log is
  // left with 499 lines.
  TrimLog(limit > 0 ? limit - 1 : 0);
  return name;
}

std::string NNTPStatus::WriteDump(const std::string& kind, const std::vector<std::string>& lines) {
  // Missing lines become empty ones and lines after the third are ignored, so callers may pass a
  // list of any length.
  auto at = [&lines](std::size_t i) { return i < lines.size() ? std::string_view(lines[i]) : std::string_view(); };
  return WriteDump(std::string_view(kind), at(0), at(1), at(2));
}
