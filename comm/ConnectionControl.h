#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/ChangeListeners.h"
#include "platform/MessageTarget.h"
#include "platform/UiHost.h"

class CommMgr;

// The line as every sender sees it: up when the carrier watch's counter is
// at least 5 and no drop is pending (always up without a status keeper).
bool LineUp();
// The carrier watch reported a drop that was not yet cleared.
bool CarrierDropped();
// The connect timer's start time (0 = none), which holds off connecting.
std::int64_t ConnectTimerStart();

// Connection control: the Connect and DisConnect commands, the connect
// timer, the carrier watch and the dialer's requests. It receives the frame
// commands the managers post (kFrameCommandMessage) and runs them.
class ConnectionControl : public platform::MessageTarget {
public:
  ConnectionControl();
  ~ConnectionControl() override;
  ConnectionControl(const ConnectionControl&) = delete;
  ConnectionControl& operator=(const ConnectionControl&) = delete;

  // Commands.
  void ConnectCommand();         // 32775
  bool DisconnectCommand();      // 32780; false when refused
  void DisconnectNow();          // 32783
  void PostQueued();             // 119
  bool ExitCommand();            // 57665; false when refused
  // Where a posted Exit goes (the frame's exit route, which asks
  // ExitCommand itself); without one a posted Exit only asks ExitCommand.
  void SetExitRoute(std::function<void()> route) { exitRoute = std::move(route); }
  bool ExitRequested() const { return exitRequested; }

  bool Connected() const { return connected; }
  bool PostsPending() const { return postsPending; }
  void SetPostsPending(bool on) { postsPending = on; }

  // The connect timer. SetTimer stores the dialog's result; the tick runs
  // the count-down once a second while either time is set.
  std::int64_t TimerStart() const { return timerStart; }
  std::int64_t TimerEnd() const { return timerEnd; }
  void SetTimer(std::int64_t start, std::int64_t end);
  void TimerTick();
  // "Set Timer" (32790): the "Set Connect Timer" dialog, then its times.
  void TimerCommand();
  // What the message pane shows while the timer counts down ("" otherwise),
  // and the listeners told when it changes (the id removes one again).
  const std::string& CountdownText() const { return countdownText; }
  int AddCountdownListener(std::function<void()> listener) { return countdownListeners.Add(std::move(listener)); }
  void RemoveCountdownListener(int id) { countdownListeners.Remove(id); }

  // One carrier-watch check: advances the line counter when `advance`
  // (the status keeper's tick); true when a loss is to be reported.
  bool WatchCarrier(bool advance);
  // The line pane's text (" Online", " Disc" or empty when polling is off).
  std::string LineSuffix() const;

  // The dialer's requests, by message name; the answer to send back.
  int DialerRequest(const std::string& name);

protected:
  void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;

private:
  void SetTitleSuffix(const char* suffix, bool log);
  void SetCountdown(std::string text);

  bool connected = false;
  bool postsPending = true;  // the first Connect schedules queued posts and mail
  bool exitRequested = false;
  std::int64_t timerStart = 0;
  std::int64_t timerEnd = 0;
  int timerId = 0;
  std::string countdownText;
  ChangeListeners countdownListeners;
  std::string lastSuffix;
  std::function<void()> exitRoute;
};

// The connection control of this process, or null.
ConnectionControl* TheConnectionControl();

// The rules of the "Set Connect Timer" dialog on its texts.
struct ConnectTimerModel : platform::DialogModel {
  std::string DialogName() const override { return "Set Connect Timer"; }

  bool connected = false;
  std::int64_t start = 0, end = 0;  // the values given to the dialog
  std::string status;               // "Connected", "Timer is running", "Timer is not running"
  std::string startTime, startDate, endTime, endDate;
  bool startEnabled = true;
  bool endChecked = false;

  // Fills the fields as the dialog opens, at `now`.
  void Open(std::int64_t now);
  // Ticking or unticking the end box.
  void ToggleEnd(bool on, std::int64_t now);
  // "Set Timer": empty message and the new times, or the message shown.
  std::string Set(std::int64_t now, std::int64_t& newStart, std::int64_t& newEnd) const;
  // The log line for a timer that was set.
  static std::string TimerSetLine(std::int64_t start, std::int64_t end);

  // The buttons. "Set Timer" shows what is wrong and keeps the dialog open
  // (false), or logs the new times and closes it; "Clear Timer" clears both.
  bool SetPressed(std::int64_t now);
  void ClearPressed() { newStart = newEnd = 0; }
  std::int64_t newStart = 0, newEnd = 0;  // the times chosen, after OK
};
