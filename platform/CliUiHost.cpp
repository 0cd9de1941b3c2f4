#include "platform/CliUiHost.h"

#include <cstdio>

namespace platform {
namespace {

const char* AnswerName(int answer) {
  switch (answer) {
    case IdOk: return "OK";
    case IdCancel: return "Cancel";
    case IdAbort: return "Abort";
    case IdRetry: return "Retry";
    case IdIgnore: return "Ignore";
    case IdYes: return "Yes";
    case IdNo: return "No";
  }
  return "?";
}

}  // namespace

int CliUiHost::MessageBox(const MessageBoxRequest& r) {
  int answer = IdOk;
  switch (r.buttons) {
    case Buttons::Ok: answer = IdOk; break;
    case Buttons::OkCancel: answer = policy == Policy::Yes ? IdOk : IdCancel; break;
    // A warning in a script is noted and the work goes on.
    case Buttons::AbortRetryIgnore: answer = IdIgnore; break;
    case Buttons::YesNoCancel:
      answer = policy == Policy::Yes ? IdYes : policy == Policy::No ? IdNo : IdCancel;
      break;
    case Buttons::YesNo: answer = policy == Policy::Yes ? IdYes : IdNo; break;
    case Buttons::RetryCancel: answer = IdCancel; break;
  }
  std::fprintf(stderr, "%s%s%s [%s]\n", r.caption.c_str(), r.caption.empty() ? "" : ": ",
               r.text.c_str(), AnswerName(answer));
  return answer;
}

ConfirmReply CliUiHost::Confirm(const ConfirmRequest& r) {
  ConfirmReply reply;
  auto given = answers.find(r.code);
  if (given != answers.end()) {
    reply.result = given->second;
  } else if (r.buttons.size() == 1) {
    reply.result = r.buttons.front().result;
  } else {
    reply.result = policy == Policy::Yes ? 1 : policy == Policy::No ? 0 : -1;
    bool offered = false;
    for (const auto& b : r.buttons) offered |= b.result == reply.result;
    if (!offered) reply.result = r.escapeResult;
  }
  std::fprintf(stderr, "%s%s%s [%d]\n", r.title.c_str(), r.title.empty() ? "" : ": ",
               r.question.c_str(), reply.result);
  return reply;
}

int CliUiHost::Run(DialogModel& model) {
  std::fprintf(stderr, "%s: not available without windows [Cancel]\n", model.DialogName().c_str());
  return IdCancel;
}

}  // namespace platform
