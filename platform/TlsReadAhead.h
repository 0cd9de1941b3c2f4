#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/TlsStream.h"

namespace platform {

// While a TLS socket is lent to a receiving thread, its records are
// decrypted here, on a thread of its own and a few buffers ahead, so the
// decryption runs beside the receiver's own work on the bytes instead of
// before it. Paused, the thread does not touch the stream; what it
// decrypted stays to be taken.
class TlsReadAhead {
public:
  TlsReadAhead(TlsStream& tls, int fd);
  ~TlsReadAhead();
  TlsReadAhead(const TlsReadAhead&) = delete;
  TlsReadAhead& operator=(const TlsReadAhead&) = delete;

  void Resume();
  // Returns once the thread has let go of the stream.
  void Pause();
  // Decrypted bytes (> 0), else 0 with `result`: kWantRead while none are
  // ready yet, or how the stream ended (kClosed, kFailed) once all were taken.
  int Take(char* buffer, int length, TlsStream::Result& result);
  // Bytes or the end are waiting to be taken.
  bool Waiting() const;
  // Readable while bytes or the end are waiting.
  int ReadyFd() const { return readyFd; }

private:
  struct Chunk {
    std::unique_ptr<char[]> data;
    int length = 0;
    int taken = 0;
  };
  void Run();
  void Signal();
  void Drain();

  TlsStream& tls;
  int fd;
  int readyFd = -1;
  int wakeFd = -1;

  mutable std::mutex mutex;
  std::condition_variable changed;
  bool running = false;  // asked to decrypt ahead
  bool busy = false;     // inside the stream or waiting on its socket
  bool quit = false;
  bool ended = false;
  TlsStream::Result end = TlsStream::kDone;
  std::deque<Chunk> ready;
  std::vector<std::unique_ptr<char[]>> spare;
  std::thread thread;
};

}  // namespace platform
