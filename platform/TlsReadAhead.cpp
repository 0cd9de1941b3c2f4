/*
 * Decrypts TLS data on a separate thread so that it is waiting when the receiver asks. Run reads
 * into a chunk without holding the lock and queues it in ready; Take copies from there and returns
 * emptied chunks through spare. The mutex guards queues and flags, and changed wakes the thread or
 * a caller in Pause. readyFd shows the receiver's poll that there is something to take, while
 * wakeFd breaks the thread out of its own poll. Once Pause returns, the thread leaves the stream
 * alone until Resume.
 */
#include "platform/TlsReadAhead.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

constexpr int kChunk = 128 * 1024;
// At most 4 x 128 KiB = 512 KiB wait in the queue.
constexpr std::size_t kDepth = 4;  // chunks decrypted ahead of the receiver

}  // namespace

TlsReadAhead::TlsReadAhead(TlsStream& tls, int fd)
    : tls(tls),
      fd(fd),
      readyFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  thread = std::thread([this] { Run(); });
}

TlsReadAhead::~TlsReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    quit = true;
  }
  const std::uint64_t one = 1;
  // The eventfd keeps its count, so a poll that starts after this write still returns at once.
  [[maybe_unused]] ssize_t woken = ::write(wakeFd, &one, sizeof one);
  changed.notify_all();
  thread.join();
  ::close(readyFd);
  ::close(wakeFd);
}

void TlsReadAhead::Resume() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    running = true;
  }
  changed.notify_all();
}

void TlsReadAhead::Pause() {
  std::unique_lock<std::mutex> lock(mutex);
  running = false;
  if (busy) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t woken = ::write(wakeFd, &one, sizeof one);
  }
  // Waiting releases the lock, which Run needs to clear busy.
  changed.wait(lock, [this] { return !busy; });
}

// Called with the lock held: the receiver's poll sees bytes or the end.
void TlsReadAhead::Signal() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t signalled = ::write(readyFd, &one, sizeof one);
}

void TlsReadAhead::Drain() {
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t drained = ::read(readyFd, &count, sizeof count);
}

void TlsReadAhead::Run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    changed.wait(lock, [this] { return quit || (running && !ended && ready.size() < kDepth); });
    if (quit) return;
    // Set before unlocking: it tells Pause that the stream is in use although the lock is free.
    busy = true;
    std::unique_ptr<char[]> chunk;
    if (spare.empty()) {
      chunk = std::make_unique<char[]>(kChunk);
    } else {
      chunk = std::move(spare.back());
      spare.pop_back();
    }
    lock.unlock();
    TlsStream::Result result = TlsStream::kDone;
    const int n = tls.Read(chunk.get(), kChunk, result);
    if (n <= 0 && (result == TlsStream::kWantRead || result == TlsStream::kWantWrite)) {
      // Until the socket is ready, or Pause or the end asks; the limit only
      // bounds how long a lost wake-up could go unseen.
      pollfd fds[2] = {{fd, static_cast<short>(result == TlsStream::kWantRead ? POLLIN : POLLOUT), 0},
                       {wakeFd, POLLIN, 0}};
      if (::poll(fds, 2, 1000) > 0 && fds[1].revents) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t drained = ::read(wakeFd, &count, sizeof count);
      }
    }
    lock.lock();
    busy = false;
    if (n > 0) {
      ready.push_back({std::move(chunk), n, 0});
      Signal();
    } else {
      spare.push_back(std::move(chunk));
      if (result == TlsStream::kClosed || result == TlsStream::kFailed) {
        // Stops further reading; chunks already queued are still handed out first.
        ended = true;
        end = result;
        Signal();
      }
    }
    changed.notify_all();
  }
}

int TlsReadAhead::Take(char* buffer, int length, TlsStream::Result& result) {
  std::lock_guard<std::mutex> lock(mutex);
  int copied = 0;
  while (copied < length && !ready.empty()) {
    Chunk& c = ready.front();
    const int n = std::min(length - copied, c.length - c.taken);
    std::memcpy(buffer + copied, c.data.get() + c.taken, static_cast<std::size_t>(n));
    copied += n;
    c.taken += n;
    if (c.taken == c.length) {
      spare.push_back(std::move(c.data));
      ready.pop_front();
    }
  }
  // Under the lock no Signal can slip in between test and drain. After the end readyFd stays
  // readable, so the receiver's poll keeps reporting it.
  if (ready.empty() && !ended) Drain();
  if (copied > 0) {
    // A chunk may have left the queue, giving a full thread room to read on.
    changed.notify_all();
    result = TlsStream::kDone;
    return copied;
  }
  result = ended ? end : TlsStream::kWantRead;
  return 0;
}

bool TlsReadAhead::Waiting() const {
  std::lock_guard<std::mutex> lock(mutex);
  return !ready.empty() || ended;
}

}  // namespace platform
