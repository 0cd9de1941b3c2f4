/*
 * Turns connect, disconnect and exit commands into calls on the communications manager, and adds a
 * connect timer, a carrier watch and a dialer interface. Ticks, carrier changes and dialer
 * requests post frame commands, which come back through OnMessage because the object installs
 * itself as the frame target. A non-zero timerStart makes ConnectCommand do nothing, so a tick
 * must clear it before posting the connect. The line counter and dropped flag live in the status
 * keeper, where LineUp and WatchCarrier share them. The dialog model works out and checks times,
 * and TimerCommand applies them through SetTimer.
 */
#include "comm/ConnectionControl.h"

#include <cstdio>

#include "comm/CommManager.h"
#include "comm/NntpStatus.h"
#include "comm/SmtpManager.h"
#include "foundation/Config.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"
#include "platform/UiHost.h"

namespace {

ConnectionControl* control = nullptr;

void LogLine(const std::string& text) {
  if (NNTPStatus* status = StatusKeeper()) status->Log(0, text);
}

CONFIG* Config() { return TheConfig() ? &TheConfig()->Record() : nullptr; }

}  // namespace

// Without a status keeper the line counts as up, so callers are not held back by a missing
// monitor.
bool LineUp() {
  NNTPStatus* status = StatusKeeper();
  if (!status) return true;
  const LineState& line = status->Line();
  return line.counter >= 5 && !line.dropped;
}

bool CarrierDropped() {
  NNTPStatus* status = StatusKeeper();
  return status && status->Line().dropped;
}

std::int64_t ConnectTimerStart() { return control ? control->TimerStart() : 0; }

ConnectionControl* TheConnectionControl() { return control; }

ConnectionControl::ConnectionControl() {
  control = this;
  SetFrameTarget(this);
  // The callback captures this, so the destructor has to clear it before the object goes.
  if (NNTPStatus* status = StatusKeeper()) status->SetCarrierWatch([this] { return WatchCarrier(true); });
}

ConnectionControl::~ConnectionControl() {
  if (NNTPStatus* status = StatusKeeper()) {
    status->SetCarrierWatch(nullptr);
    if (timerId) status->UnregisterTick(timerId);
  }
  SetFrameTarget(nullptr);
  if (control == this) control = nullptr;
}

void ConnectionControl::OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t) {
  if (message == kTickMessage) {
    TimerTick();
    return;
  }
  if (message != kFrameCommandMessage) return;
  switch (wparam) {
    case kCmdConnect: ConnectCommand(); break;
    case kCmdDisconnect: DisconnectCommand(); break;
    case kCmdDisconnectNow: DisconnectNow(); break;
    case kCmdExit:
      if (exitRoute) exitRoute();
      else ExitCommand();
      break;
    default: break;
  }
}

void ConnectionControl::ConnectCommand() {
  if (timerStart) return;
  CommMgr* comm = TheCommMgr();
  connected = true;
  // Either this object or the manager may hold the pending mark; both are cleared once the connect
  // has been passed on.
  if (comm && (postsPending || comm->PostsPending())) comm->ScanPostFiles(1);
  if (comm) comm->Connect(true);
  postsPending = false;
  if (comm) comm->SetPostsPending(false);
}

// Returns false with nothing changed when the user declines to stop. Otherwise postsPending is
// set, so the next connect scans the post files again.
bool ConnectionControl::DisconnectCommand() {
  CommMgr* comm = TheCommMgr();
  if (comm && !comm->ConfirmStop(true)) return false;
  connected = false;
  if (comm) comm->Disconnect();
  postsPending = true;
  // With no end time left, the next tick just unregisters itself and does not bar the servers.
  timerEnd = 0;
  return true;
}

// Unlike DisconnectCommand this asks nothing, and it leaves timerEnd and postsPending as they
// were.
void ConnectionControl::DisconnectNow() {
  connected = false;
  if (CommMgr* comm = TheCommMgr()) comm->Disconnect();
}

void ConnectionControl::PostQueued() {
  if (CommMgr* comm = TheCommMgr()) comm->ScanPostFiles(0);
  postsPending = false;
  if (!connected) ConnectCommand();
}

// Only records the request in exitRequested; the manager is asked for confirmation but not
// disconnected here.
bool ConnectionControl::ExitCommand() {
  CommMgr* comm = TheCommMgr();
  if (comm && !comm->ConfirmStop(false)) return false;
  exitRequested = true;
  return true;
}

// ---- the connect timer

void ConnectionControl::SetTimer(std::int64_t start, std::int64_t end) {
  timerStart = start;
  timerEnd = end;
  NNTPStatus* status = StatusKeeper();
  // One tick serves both times: changing them while it is registered keeps the registration, and
  // setting both to 0 cancels it.
  if ((start || end) && !timerId && status) {
    timerId = status->RegisterTick(this, 0);
  } else if (!start && !end && timerId) {
    if (status) status->UnregisterTick(timerId);
    timerId = 0;
    SetCountdown({});
    LogLine("Timer Cancelled");
  }
}

// Runs in two phases: count down to timerStart and post the connect, then wait for timerEnd. With
// no end time, the tick after the connect unregisters the timer.
void ConnectionControl::TimerTick() {
  const std::int64_t now = platform::Now();
  if (timerStart) {
    if (timerStart > now) {
      // For example, 3725 seconds left shows as 1:02:05.
      const std::int64_t left = timerStart - now;
      char text[64];
      std::snprintf(text, sizeof text, "Will connect in: %d:%02d:%02d", static_cast<int>(left / 3600),
                    static_cast<int>(left / 60 % 60), static_cast<int>(left % 60));
      SetCountdown(text);
      return;
    }
    // Must be cleared before the command is posted, since ConnectCommand returns at once while a
    // start time is set.
    timerStart = 0;
    SetCountdown({});
    LogLine("Connecting ...");
    PostFrameCommand(kCmdConnect);
    return;
  }
  if (timerEnd && timerEnd > now) return;
  const bool hadEnd = timerEnd != 0;
  if (NNTPStatus* status = StatusKeeper(); status && timerId) status->UnregisterTick(timerId);
  timerId = 0;
  timerStart = timerEnd = 0;
  SetCountdown({});
  if (hadEnd) {
    LogLine("DisConnecting ...");
    // The end time sets the barred bit of all 32 servers, leaving none connectable, rather than
    // posting a disconnect command.
    if (CommMgr* comm = TheCommMgr()) comm->SetBarred(0xFFFFFFFFu);
  }
}

void ConnectionControl::SetCountdown(std::string text) {
  // Listeners hear about real changes only; repeated clearing stays silent.
  if (text == countdownText) return;
  countdownText = std::move(text);
  countdownListeners.Notify();
}

void ConnectionControl::TimerCommand() {
  ConnectTimerModel model;
  model.connected = connected;
  model.start = timerStart;
  model.end = timerEnd;
  model.Open(platform::Now());
  if (platform::Ui().Run(model) != platform::IdOk) return;
  if (model.newStart != timerStart || model.newEnd != timerEnd) SetTimer(model.newStart, model.newEnd);
}

// ---- the carrier watch

std::string ConnectionControl::LineSuffix() const {
  NNTPStatus* status = StatusKeeper();
  if (!status || status->Line().counter == 99) return {};
  return status->Line().counter > 0 ? " Online" : " Disc";
}

void ConnectionControl::SetTitleSuffix(const char* suffix, bool log) {
  NNTPStatus* status = StatusKeeper();
  if (!status) return;
  std::string s = suffix ? suffix : "";
  status->SetTitle("Status" + s);
  // lastSuffix is updated even when log is false, so a change shown silently is not logged by a
  // later call with the same suffix.
  if (s != lastSuffix && log && !s.empty()) status->Log(0, s);
  lastSuffix = s;
}

// Returns true to report a lost carrier. With no port configured the line is simply taken as up,
// and the result is false.
bool ConnectionControl::WatchCarrier(bool advance) {
  NNTPStatus* status = StatusKeeper();
  CONFIG* config = Config();
  if (!status) return false;
  LineState& line = status->Line();
  if (!config || config->CommPort == 0) {
    if (line.counter == 0) {
      // 6 is past the threshold of 5 in LineUp, so the line counts as up at once.
      line.counter = 6;
      line.dropped = false;
      SetTitleSuffix(" Online", true);
      // Work asked for before the line came up waited for it: start it now.
      if (connected) {
        if (CommMgr* comm = TheCommMgr()) comm->Kick();
        if (SmtpMgr* smtp = TheSmtpMgr(); smtp && smtp->HasQueued()) smtp->Kick();
      }
    } else if (line.counter != 99) {
      SetTitleSuffix(line.counter > 0 ? " Online" : " Disc", false);
    }
    return false;
  }
  // A caller that does not advance gets the recorded state, and the counter stays put.
  if (!advance) return line.dropped;
  // A configured port is never read: its carrier counts as absent.
  const bool carrier = false;
  bool report = false;
  if (carrier) {
    if (line.counter <= 0) {
      line.counter = 1;
      SetTitleSuffix(" Online", true);
    } else if (line.counter < 6) {
      if (++line.counter == 6) line.reconnectDelay = config->DcdReconnectDelay;
    }
    if (line.reconnectDelay > 0 && --line.reconnectDelay == 0) {
      if (line.dropped) {
        line.dropped = false;
        if (config->CommFlags & kCommReconnectOnDcd) PostFrameCommand(kCmdConnect);
      } else {
        if (CommMgr* comm = TheCommMgr()) comm->StartIfQueued();
        if (SmtpMgr* smtp = TheSmtpMgr()) smtp->StartIfQueued();
      }
    }
  } else {
    line.reconnectDelay = 0;
    // A drop from 6 is reported late: this call sets -1, four more reach -5, and the fifth returns
    // true once and rests at -6. A counter of 0 to 4 goes straight to -6 with no report.
    if (line.counter == 6) {
      line.dropped = true;
      PostFrameCommand(kCmdDisconnect);
      line.counter = -1;
      SetTitleSuffix(" Disc", true);
    } else if (line.counter == 5) {
      line.counter = -1;
    } else if (line.counter >= 0 && line.counter <= 4) {
      line.counter = -6;
      SetTitleSuffix(" Disc", true);
    } else if (line.counter == -5) {
      report = true;
      line.counter = -6;
    } else if (line.counter > -5 && line.counter < 0) {
      --line.counter;
    } else if (line.counter > 6) {
      --line.counter;
    }
  }
  return report;
}

// ---- the dialer

int ConnectionControl::DialerRequest(const std::string& name) {
  // Answers 1 for yes or done and 0 for no, refused or an unknown name. Connect and disconnect
  // requests are refused while a start time is pending.
  CommMgr* comm = TheCommMgr();
  if (name == "Quorvel Query") {
    const bool work = comm && comm->HasWork(true);
    LogLine(std::string("DCD query more tasks; response: ") + (work ? "YES" : "NO"));
    return work ? 1 : 0;
  }
  if (name == "Quorvel Disconnect") {
    if (timerStart) return 0;
    PostFrameCommand(kCmdDisconnectNow);
    LogLine("DCD requested DISCONNECT");
    return 1;
  }
  if (name == "Quorvel Reconnect") {
    if (timerStart) return 0;
    PostFrameCommand(kCmdConnect);
    LogLine("DCD requested CONNECT");
    return 1;
  }
  return 0;
}

// ---- the timer dialog

void ConnectTimerModel::Open(std::int64_t now) {
  endChecked = end != 0;
  auto fill = [](std::int64_t t, std::string& time, std::string& date) {
    char b[32];
    time = FormatClock(t, b);
    date = FormatDate(t, b);
  };
  if (connected) {
    status = "Connected";
    startTime.clear();
    startDate.clear();
    startEnabled = false;
    // While connected only an end can be set, so one is proposed an hour ahead and ticked.
    if (!end) {
      end = now + 3600;
      endChecked = true;
    }
  } else {
    status = start ? "Timer is running" : "Timer is not running";
    // Proposes a start two minutes ahead; the status text above was chosen first, so it still
    // tells whether a timer was running.
    if (!start) start = now + 120;
    startEnabled = true;
    fill(start, startTime, startDate);
  }
  if (endChecked) fill(end, endTime, endDate);
  else endTime.clear(), endDate.clear();
}

void ConnectTimerModel::ToggleEnd(bool on, std::int64_t now) {
  endChecked = on;
  if (!on) {
    endTime.clear();
    endDate.clear();
    return;
  }
  // Unticking keeps end, so ticking again restores the same time. With none yet, a start at now +
  // 120 gives an end at now + 3720.
  if (!end) end = (start ? start : now) + 3600;
  char b[32];
  endTime = FormatClock(end, b);
  endDate = FormatDate(end, b);
}

// Returns the problem to show, or an empty string when the times are acceptable. An early return
// can leave newEnd unwritten, so the outputs count only on success.
std::string ConnectTimerModel::Set(std::int64_t now, std::int64_t& newStart, std::int64_t& newEnd) const {
  if (connected && !startDate.empty()) return "Already connected";
  auto parse = [](const std::string& date, const std::string& time) -> std::int64_t {
    // An empty date means no time, given as 0, which the checks below skip.
    if (date.empty()) return 0;
    return ParseArticleDate(date + " " + time);
  };
  newStart = parse(startDate, startTime);
  if (newStart && newStart < now) return "Timer must be set in the future";
  newEnd = endChecked ? parse(endDate, endTime) : 0;
  if (newEnd && newStart && newEnd < newStart) return "Connection must be started before it is stopped";
  if (newEnd && newEnd < now) return "Timer must be stopped in the future";
  return {};
}

std::string ConnectTimerModel::TimerSetLine(std::int64_t start, std::int64_t end) {
  std::string line = "Timer set to";
  char b[32];
  if (start) line += std::string(" connect at ") + FormatClock(start, b) + " " + FormatDate(start, b);
  if (start && end) line += " and";
  if (end) line += std::string(" disconnect at ") + FormatClock(end, b) + " " + FormatDate(end, b);
  return line;
}

// Accepts both times being empty: nothing is logged, and TimerCommand then cancels a running timer
// through SetTimer(0, 0).
bool ConnectTimerModel::SetPressed(std::int64_t now) {
  const std::string problem = Set(now, newStart, newEnd);
  if (!problem.empty()) {
    platform::ShowMessage(problem, DialogName());
    return false;
  }
  if (newStart || newEnd)
    if (NNTPStatus* status = StatusKeeper()) status->Log(0, TimerSetLine(newStart, newEnd));
  return true;
}
