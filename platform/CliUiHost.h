#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/UiHost.h"

namespace platform {

// The headless tool's host: every question and note goes to stderr. A
// question reads as one ("Do you want to TEST it now? [y/N]") and is answered
// by the policy the command line chose; with no choice made and a terminal
// on both ends it is asked there, Enter taking the cautious answer. Dialogs
// cannot be shown and are cancelled.
class CliUiHost : public UiHost {
public:
  enum class Policy { No, Yes, Cancel, AskOnTerminal };

  explicit CliUiHost(Policy policy = Policy::No) : policy(policy) {}
  // An answer for one confirmation code, taking precedence over the policy.
  void SetAnswerFor(int code, int result) { answers[code] = result; }

  int MessageBox(const MessageBoxRequest& request) override;
  ConfirmReply Confirm(const ConfirmRequest& request) override;
  int Run(DialogModel& model) override;

  struct Choice {
    char key;    // what the user types
    int result;  // what it answers
  };

private:
  // Shows the question with its choices, `cautious` marked; returns the
  // answer typed on the terminal (when mayAsk), or `cautious` without one.
  int Ask(const std::string& prompt, const std::vector<Choice>& choices, int cautious, bool mayAsk);

  Policy policy;
  std::map<int, int> answers;
};

}  // namespace platform
