#pragma once
#include <string>

#include "platform/UiHost.h"

// "Tickle NNTP Comm Session": a diagnostic that injects one socket event or
// time-out into a session, optionally barring its server or every server.
struct SessionTickleModel : platform::DialogModel {
  static constexpr int kEvents = 9;
  // 0..3 the Read, Write, Connect and Close signals; 4..8 the Read, Write,
  // Connect, Close and Look Up time-outs.
  static const char* EventLabel(int event);
  static bool IsTimeout(int event) { return event >= 4; }

  int number = 1;  // the session id; the e-mail session's number for its row
  int event = 0;
  bool disableServer = false;
  bool disableAll = false;

  std::string DialogName() const override { return "Tickle NNTP Comm Session"; }
  // "OK": empty when the event went to the session, else the message shown.
  std::string Apply() const;
};

// The command on a status row: the dialog for the row's session, then the
// tickle. False when the row has no session that can be tickled.
bool TickleSession(int number);
