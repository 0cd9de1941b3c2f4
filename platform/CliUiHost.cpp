/*
 * Answers message boxes and confirmations on stderr, from a fixed policy or from a key typed at
 * the terminal. MessageBox and Confirm each turn a request into a list of key and result pairs
 * plus the answer to fall back on, and Ask prints the prompt and settles the result. A request
 * with nothing to choose is printed and answered without Ask. Nothing is written to stdout, so a
 * command's own output stays apart from the questions.
 */
#include "platform/CliUiHost.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>

namespace platform {
namespace {

// The access key of a button label ("&Yes" -> 'y'), else its first letter.
char KeyOf(const std::string& label) {
  const std::size_t amp = label.find('&');
  // A '&' at the very end of the label marks no key, so the first letter is used; an empty label
  // gives '?'.
  const char c = amp != std::string::npos && amp + 1 < label.size() ? label[amp + 1] : label.empty() ? '?' : label[0];
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string Joined(const std::string& title, const std::string& text) {
  if (title.empty()) return text;
  if (text.empty()) return title;
  return title + ": " + text;
}

}  // namespace

int CliUiHost::Ask(const std::string& prompt, const std::vector<Choice>& choices, int cautious, bool mayAsk) {
  std::string keys;
  for (const Choice& c : choices) {
    if (!keys.empty()) keys += '/';
    // The fallback's key is shown in upper case: keys y and n with n cautious read "y/N".
    keys += c.result == cautious ? static_cast<char>(std::toupper(static_cast<unsigned char>(c.key))) : c.key;
  }
  // Both ends must be terminals: the answer is read from stdin, and the question is seen on
  // stderr.
  const bool onTerminal =
      mayAsk && policy == Policy::AskOnTerminal && isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
  std::fprintf(stderr, "%s [%s] ", prompt.c_str(), keys.c_str());
  int answer = cautious;
  if (onTerminal) {
    std::fflush(stderr);
    std::string line;
    // Only the first character of a line counts, so "Yes" answers as 'y'. An unknown key repeats
    // the key list, while an empty line or the end of input leaves the cautious answer.
    while (std::getline(std::cin, line)) {
      if (line.empty()) break;
      const char typed = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
      bool known = false;
      for (const Choice& c : choices)
        if (c.key == typed) answer = c.result, known = true;
      if (known) break;
      std::fprintf(stderr, "[%s] ", keys.c_str());
      std::fflush(stderr);
    }
  } else {
    // Without a terminal the chosen key is echoed, so a log shows how the question was answered.
    for (const Choice& c : choices)
      if (c.result == answer) std::fprintf(stderr, "%c", c.key);
    std::fprintf(stderr, "\n");
  }
  return answer;
}

int CliUiHost::MessageBox(const MessageBoxRequest& r) {
  const std::string prompt = Joined(r.caption, r.text);
  const bool yes = policy == Policy::Yes, cancel = policy == Policy::Cancel;
  switch (r.buttons) {
    case Buttons::Ok:
      std::fprintf(stderr, "%s\n", prompt.c_str());
      return IdOk;
    case Buttons::OkCancel:
      return Ask(prompt, {{'o', IdOk}, {'c', IdCancel}}, yes ? IdOk : IdCancel, true);
    // A warning in a script is noted and the work goes on.
    case Buttons::AbortRetryIgnore:
      return Ask(prompt, {{'a', IdAbort}, {'r', IdRetry}, {'i', IdIgnore}}, IdIgnore, true);
    case Buttons::YesNoCancel:
      return Ask(prompt, {{'y', IdYes}, {'n', IdNo}, {'c', IdCancel}}, yes ? IdYes : cancel ? IdCancel : IdNo, true);
    case Buttons::YesNo:
      return Ask(prompt, {{'y', IdYes}, {'n', IdNo}}, yes ? IdYes : IdNo, true);
    case Buttons::RetryCancel:
      return Ask(prompt, {{'r', IdRetry}, {'c', IdCancel}}, IdCancel, true);
  }
  return IdOk;
}

ConfirmReply CliUiHost::Confirm(const ConfirmRequest& r) {
  ConfirmReply reply;
  const std::string prompt = Joined(r.title, r.question);
  if (r.buttons.size() <= 1) {
    reply.result = r.buttons.empty() ? 1 : r.buttons.front().result;
    std::fprintf(stderr, "%s\n", prompt.c_str());
    return reply;
  }
  // The policy is put in terms of button results: 1 for Yes, -1 for Cancel, 0 for the rest. If no
  // button carries that result, the request's escapeResult takes its place.
  int answer = policy == Policy::Yes ? 1 : policy == Policy::Cancel ? -1 : 0;
  bool offered = false;
  std::vector<Choice> choices;
  for (const auto& b : r.buttons) {
    offered |= b.result == answer;
    choices.push_back({KeyOf(b.label), b.result});
  }
  if (!offered) answer = r.escapeResult;
  // An answer the command gave for this question is taken without asking.
  auto given = answers.find(r.code);
  reply.result = given != answers.end() ? Ask(prompt, choices, given->second, false) : Ask(prompt, choices, answer, true);
  return reply;
}

int CliUiHost::Run(DialogModel& model) {
  std::fprintf(stderr, "%s: not available without windows (cancelled)\n", model.DialogName().c_str());
  return IdCancel;
}

}  // namespace platform
