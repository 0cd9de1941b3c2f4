/*
 * Stands in for the user: each call works out a default answer, lets the front of its own queue
 * replace it, and records the question with the answer given. The three queues are independent, so
 * answers need to be queued in order only within one kind of question.
 */
#include "platform/ScriptedUiHost.h"

namespace platform {
namespace {

int DefaultAnswer(const MessageBoxRequest& r) {
  // A default of 0 counts as not given, and the button set decides.
  if (r.defaultAnswer) return r.defaultAnswer;
  switch (r.buttons) {
    case Buttons::Ok:
    case Buttons::OkCancel: return IdOk;
    case Buttons::AbortRetryIgnore: return IdAbort;
    case Buttons::YesNoCancel:
    case Buttons::YesNo: return IdYes;
    case Buttons::RetryCancel: return IdRetry;
  }
  return IdOk;
}

}  // namespace

int ScriptedUiHost::MessageBox(const MessageBoxRequest& request) {
  int answer = DefaultAnswer(request);
  if (!boxAnswers.empty()) {
    answer = boxAnswers.front();
    boxAnswers.pop_front();
  }
  asked.push_back({Asked::Box, request.caption, request.text, 0, answer});
  return answer;
}

ConfirmReply ScriptedUiHost::Confirm(const ConfirmRequest& request) {
  ConfirmReply reply;
  if (!request.buttons.empty()) reply.result = request.buttons.at(request.defaultIndex).result;
  if (!confirmReplies.empty()) {
    reply = confirmReplies.front();
    confirmReplies.pop_front();
  }
  asked.push_back({Asked::Confirmation, request.title, request.question, request.code, reply.result});
  return reply;
}

int ScriptedUiHost::Run(DialogModel& model) {
  int answer = IdCancel;
  if (!dialogs.empty()) {
    // The entry is popped after the call, so the function object stays alive while it runs.
    answer = dialogs.front()(model);
    dialogs.pop_front();
  }
  asked.push_back({Asked::Dialog, model.DialogName(), std::string(), 0, answer});
  return answer;
}

// The former host is remembered before the switch; nested scopes must therefore end in reverse
// order.
ScopedScriptedUi::ScopedScriptedUi() : previous(&Ui()) { SetUiHost(&host); }
ScopedScriptedUi::~ScopedScriptedUi() { SetUiHost(previous); }

}  // namespace platform
