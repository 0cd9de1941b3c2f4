/*
 * Carries termination signals into the event loop through a pipe: the signal handler writes a
 * byte, the notifier sees it, and the stored function runs as ordinary code. The pipe is shared by
 * the whole process, so only one object may exist at a time.
 */
#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace {

int pipeEnds[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Only async-signal-safe work here: one byte into the pipe.
void OnSignal(int) {
  const char byte = 1;
  const ssize_t written = ::write(pipeEnds[1], &byte, 1);
  (void)written;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), handler(std::move(onSignal)) {
  if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    // Empties the pipe, or the notifier would fire again. Signals that pile up before the loop
    // gets here end in one call.
    while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
    }
    if (handler) handler();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  // Default handling returns before the pipe closes, so OnSignal cannot write to a closed
  // descriptor.
  for (int s : kSignals) std::signal(s, SIG_DFL);
  delete notifier;
  for (int& end : pipeEnds) {
    if (end >= 0) ::close(end);
    end = -1;
  }
}
