#pragma once
#include <deque>
#include <functional>

#include "platform/UiHost.h"

namespace platform {

// Answers from queues and records every question, for tests. An empty queue
// answers with the request's default.
class ScriptedUiHost : public UiHost {
public:
  struct Asked {
    enum Kind { Box, Confirmation, Dialog } kind;
    std::string caption;  // box caption, confirmation title or dialog name
    std::string text;     // box text or confirmation question
    int code = 0;         // confirmation code
    int answer = 0;
  };

  int MessageBox(const MessageBoxRequest& request) override;
  ConfirmReply Confirm(const ConfirmRequest& request) override;
  int Run(DialogModel& model) override;

  void QueueBoxAnswer(int answer) { boxAnswers.push_back(answer); }
  void QueueConfirmReply(ConfirmReply reply) { confirmReplies.push_back(reply); }
  // The function fills in the model as a user would and returns IdOk or IdCancel.
  void QueueDialog(std::function<int(DialogModel&)> user) { dialogs.push_back(std::move(user)); }

  std::vector<Asked> asked;

private:
  std::deque<int> boxAnswers;
  std::deque<ConfirmReply> confirmReplies;
  std::deque<std::function<int(DialogModel&)>> dialogs;
};

// Installs a scripted host for the lifetime of the object.
class ScopedScriptedUi {
public:
  ScopedScriptedUi();
  ~ScopedScriptedUi();
  ScriptedUiHost host;

private:
  UiHost* previous;
};

}  // namespace platform
