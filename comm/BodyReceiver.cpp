#include "comm/BodyReceiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "comm/BodyFile.h"

BodyReceiver::BodyReceiver(platform::MessageTarget& session, unsigned message)
    : session(session), message(message), wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  thread = std::thread([this] { Run(); });
}

BodyReceiver::~BodyReceiver() {
  Stop();
  {
    std::lock_guard<std::mutex> lock(mutex);
    quit = true;
  }
  changed.notify_all();
  thread.join();
  if (wakeFd >= 0) ::close(wakeFd);
}

void BodyReceiver::Start(platform::AsyncSocket& lent, BodyFile& file, char* area, int size, int at, int count,
                         std::uintptr_t number, std::string next) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    socket = &lent;
    body = &file;
    buffer = area;
    capacity = size;
    position = at;
    length = count;
    job = number;
    ahead = std::move(next);
    result = {};
    stopping = false;
    busy = true;
  }
  changed.notify_all();
}

void BodyReceiver::Stop() {
  std::unique_lock<std::mutex> lock(mutex);
  if (!busy) return;
  stopping = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t woken = ::write(wakeFd, &one, sizeof one);
  changed.wait(lock, [this] { return !busy; });
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t drained = ::read(wakeFd, &count, sizeof count);
}

BodyReceiver::Progress BodyReceiver::TakeProgress() {
  Progress p;
  p.received = received.exchange(0);
  p.consumed = consumed.exchange(0);
  p.lines = lines.exchange(0);
  return p;
}

void BodyReceiver::Run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    changed.wait(lock, [this] { return quit || busy; });
    if (quit) return;
    lock.unlock();
    Receive();
    const std::uintptr_t ended = job;
    const bool stopped = stopping;
    lock.lock();
    busy = false;
    changed.notify_all();
    // A stopped job is the session's own doing: it hears nothing of it.
    if (!stopped) session.Post(message, ended, 0);
  }
}

// Feeds what the buffer holds, then receives until the body ends, the
// socket ends or fails, or Stop asks.
void BodyReceiver::Receive() {
  ownFd = socket->LentFd();
  SendAhead();
  body->Open();
  const char* p = buffer + position;
  const char* end = p + length;
  for (;;) {
    if (p < end) {
      int done = 0;
      const char* from = p;
      const BodyFile::Step step = body->Feed(p, end, done);
      consumed += p - from;
      lines += done;
      if (step == BodyFile::kEnded) {
        body->Complete();
        result.how = kEnded;
        result.leftPosition = static_cast<int>(p - buffer);
        result.leftLength = static_cast<int>(end - p);
        return;
      }
      if (step == BodyFile::kCapPassed) {
        result.how = kCapPassed;
        return;
      }
    }
    if (stopping) return;
    SendAhead();
    const int n = socket->Receive(buffer, capacity);
    if (n > 0) {
      received += n;
      p = buffer;
      end = buffer + n;
      continue;
    }
    // A reset ends the stream as the end does: the socket reports it with its error.
    if (n == 0 || socket->LentClosed()) {
      result.how = kStreamEnded;
      return;
    }
    if (socket->LastError() != platform::kErrWouldBlock) {
      result.how = kFailed;
      result.error = socket->LastError();
      return;
    }
    if (!Wait(socket->LentEvents())) return;
    p = end = buffer;
  }
}

// The command ahead goes out on this thread, which holds the socket. Once a
// read-ahead decrypts for the lend, the TLS layer is its thread's: what is
// left of the command is then sent by the session after the body.
void BodyReceiver::SendAhead() {
  while (result.aheadSent < static_cast<int>(ahead.size()) && socket->LentFd() == ownFd) {
    const int n = socket->Send(ahead.data() + result.aheadSent, static_cast<int>(ahead.size()) - result.aheadSent);
    if (n > 0) {
      result.aheadSent += n;
      continue;
    }
    // A failing socket is the receive's to report.
    if (socket->LastError() != platform::kErrWouldBlock) ahead.clear();
    return;
  }
}

// Waits until the socket is ready for `events` (and for a send while the
// command ahead is not out) or Stop asks; false for Stop. The poll's limit
// only bounds how long a lost wake-up could go unseen.
bool BodyReceiver::Wait(short events) {
  const bool sending = result.aheadSent < static_cast<int>(ahead.size()) && socket->LentFd() == ownFd;
  pollfd fds[2] = {{socket->LentFd(), static_cast<short>(events | (sending ? POLLOUT : 0)), 0}, {wakeFd, POLLIN, 0}};
  while (!stopping) {
    const int r = ::poll(fds, 2, 1000);
    if (r > 0 && (fds[0].revents != 0)) return true;
  }
  return false;
}
