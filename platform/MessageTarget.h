#pragma once
#include <QObject>
#include <cstdint>

namespace platform {

// Stands where a window that receives posted messages stood: Post() queues
// a numbered message to this object, OnMessage() receives it later from the
// event loop. Messages to one target arrive in the order they were posted.
class MessageTarget : public QObject {
public:
  explicit MessageTarget(QObject* parent = nullptr);
  void Post(unsigned message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);
  // Drops the messages posted to this target and not yet received: what an
  // ended run had posted must not reach the next.
  void DropPosted();

protected:
  virtual void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) = 0;
  bool event(QEvent* e) override;
};

// Dispatches the messages already waiting, so a caller that must wait keeps
// the program responsive.
void PumpMessages();
// Dispatches messages as they come for `milliseconds`, sleeping while none
// do (processEvents with a time limit never sleeps: a loop over it spins).
void WaitForMessages(int milliseconds);

}  // namespace platform
