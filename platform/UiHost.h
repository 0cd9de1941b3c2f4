#pragma once
#include <string>
#include <vector>

namespace platform {

// Button sets of a message box, and the answers, numbered as the program
// has always numbered them.
enum class Buttons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum Answer { IdOk = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5, IdYes = 6, IdNo = 7 };
enum class Icon { None, Error, Warning, Question, Information };

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::None;
  int defaultAnswer = 0;  // an Answer; 0 = the platform's usual default
};

// The small confirmation dialog: a title, a question, up to three buttons
// and an optional "don't ask again" box.
struct ConfirmButton {
  std::string label;  // with '&' marking the access key
  int result;
};
struct ConfirmRequest {
  int code = 0;
  std::string title;
  std::string question;
  std::vector<ConfirmButton> buttons;
  int defaultIndex = 0;  // index into buttons
  int escapeResult = 0;  // what Esc (and Delete) answers
  std::string checkText; // empty: no check box
};
struct ConfirmReply {
  int result = 0;
  bool checked = false;
};

// A dialog's rules live in a model of the subsystem that owns the data; the
// host only shows it. Run() returns IdOk or IdCancel.
class DialogModel {
public:
  virtual ~DialogModel() = default;
  virtual std::string DialogName() const = 0;
};

class UiHost {
public:
  virtual ~UiHost() = default;
  virtual int MessageBox(const MessageBoxRequest& request) = 0;
  virtual ConfirmReply Confirm(const ConfirmRequest& request) = 0;
  virtual int Run(DialogModel& model) = 0;
};

// The host installed for this process; a scripted host until one is set.
UiHost& Ui();
void SetUiHost(UiHost* host);

// Shorthand for the common case.
int ShowMessage(const std::string& text, const std::string& caption = std::string(),
                Buttons buttons = Buttons::Ok, Icon icon = Icon::None);

// The program's title as shown in boxes ("<unknown application>" if unset).
const std::string& AppTitle();
void SetAppTitle(const std::string& title);

}  // namespace platform
