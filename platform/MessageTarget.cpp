/*
 * Carries numbered messages through Qt's event queue. Post wraps the three values in a private
 * event type, event() unpacks that type for OnMessage and passes other events to QObject, and
 * DropPosted removes by the same type, so other queued events of the object survive.
 */
#include "platform/MessageTarget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

namespace platform {
namespace {

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage : public QEvent {
public:
  PostedMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam)
      : QEvent(kPostedMessage), message(message), wparam(wparam), lparam(lparam) {}
  unsigned message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
};

}  // namespace

MessageTarget::MessageTarget(QObject* parent) : QObject(parent) {}

void MessageTarget::Post(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  // The queue takes ownership and deletes the event after delivery or removal, so it must come
  // from the heap.
  QCoreApplication::postEvent(this, new PostedMessage(message, wparam, lparam));
}

void MessageTarget::DropPosted() { QCoreApplication::removePostedEvents(this, kPostedMessage); }

bool MessageTarget::event(QEvent* e) {
  if (e->type() == kPostedMessage) {
    auto* m = static_cast<PostedMessage*>(e);
    OnMessage(m->message, m->wparam, m->lparam);
    return true;
  }
  return QObject::event(e);
}

void PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void WaitForMessages(int milliseconds) {
  QEventLoop loop;
  // The timer can fire only once exec() runs, so quit cannot come too early.
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace platform
