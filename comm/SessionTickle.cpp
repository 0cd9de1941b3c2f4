/*
 * Runs a dialog in a loop and passes the chosen socket event or time-out to the e-mail session or
 * to a numbered NNTP session, until one is accepted or the user cancels.
 */
#include "comm/SessionTickle.h"

#include "comm/CommManager.h"
#include "comm/NntpStatus.h"
#include "comm/SmtpManager.h"
#include "foundation/TextFormat.h"

const char* SessionTickleModel::EventLabel(int event) {
  static const char* const labels[kEvents] = {"Read", "Write", "Connect", "Close", "Read",
                                              "Write", "Connect", "Close", "Look Up"};
  return event >= 0 && event < kEvents ? labels[event] : "";
}

std::string SessionTickleModel::Apply() const {
  if (event < 0 || event >= kEvents) return "Choose a signal or a time-out";
  if (number == kEmailSession) {
    SmtpMgr* smtp = TheSmtpMgr();
    if (!smtp) return "There is no e-mail session";
    smtp->Tickle(event, disableServer);
    return {};
  }
  CommMgr* comm = TheCommMgr();
  // A missing manager counts as zero slots, so the next test also guards the use of the pointer
  // below it.
  const int slots = comm ? comm->SlotCount() : 0;
  if (slots < 1) return "There are no sessions to tickle";
  if (!comm->Tickle(number, event, disableServer, disableAll))
    return FormatText("The session id must be from 1 to %d", slots);
  return {};
}

bool TickleSession(int number) {
  SessionTickleModel model;
  // The model lives outside the loop, so a refused choice is kept for the next round.
  model.number = number;
  for (;;) {
    if (platform::Ui().Run(model) != platform::IdOk) return false;
    const std::string problem = model.Apply();
    if (problem.empty()) return true;
    platform::ShowMessage(problem, model.DialogName());
  }
}
