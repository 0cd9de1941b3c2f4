#pragma once
#include <map>

#include "platform/UiHost.h"

namespace platform {

// The headless tool's host: every question and note goes to stderr, and is
// answered by the policy the command line chose (by default No, or the
// cautious button of the box). Dialogs cannot be shown and are cancelled.
class CliUiHost : public UiHost {
public:
  enum class Policy { No, Yes, Cancel };

  explicit CliUiHost(Policy policy = Policy::No) : policy(policy) {}
  // An answer for one confirmation code, taking precedence over the policy.
  void SetAnswerFor(int code, int result) { answers[code] = result; }

  int MessageBox(const MessageBoxRequest& request) override;
  ConfirmReply Confirm(const ConfirmRequest& request) override;
  int Run(DialogModel& model) override;

private:
  Policy policy;
  std::map<int, int> answers;
};

}  // namespace platform
