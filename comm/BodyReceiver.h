#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/AsyncSocket.h"
#include "platform/MessageTarget.h"

class BodyFile;

// One session's receiving thread. While a body goes into its work file the
// session lends it the socket: the thread receives into the session's
// buffer (TLS and COMPRESS included), feeds the body, writes it, names the
// complete file, and posts one message to the session when the body ended
// or the receiving did. The session's event loop sees only that message and
// the counts it takes on its tick, so neither the bytes nor the file's
// creation and naming pass through it.
class BodyReceiver {
public:
  enum How { kEnded, kCapPassed, kStreamEnded, kFailed };
  struct Result {
    How how = kEnded;
    int error = 0;         // kFailed: the error code (of the TLS or compression layer)
    int leftPosition = 0;  // kEnded: bytes after the body, still in the buffer
    int leftLength = 0;
    int aheadSent = 0;     // bytes of the command ahead that went out
  };
  // What came since the last call.
  struct Progress {
    std::int64_t received = 0;  // from the socket
    std::int64_t consumed = 0;  // of the body, the bytes that were in the buffer included
    int lines = 0;
  };

  // `message` with wparam = the job's number reaches `session` when a job ends.
  BodyReceiver(platform::MessageTarget& session, unsigned message);
  ~BodyReceiver();
  BodyReceiver(const BodyReceiver&) = delete;
  BodyReceiver& operator=(const BodyReceiver&) = delete;

  // Starts a job on a lent socket; the buffer holds `length` received bytes
  // at `position`. `ahead` (may be empty) is the next command's line: it is
  // sent first, so its answer follows the body without a turn of the event
  // loop between them. Nothing of the socket, body or buffer may be touched
  // by the caller until the job's message came or Stop returned.
  void Start(platform::AsyncSocket& socket, BodyFile& body, char* buffer, int capacity, int position, int length,
             std::uintptr_t job, std::string ahead = {});
  // Ends a job under way and waits until the thread let go of everything.
  void Stop();
  // The ended job's result (after its message, or after Stop).
  const Result& Ended() const { return result; }
  Progress TakeProgress();

private:
  void Run();
  void Receive();
  void SendAhead();
  bool Wait(short events);

  platform::MessageTarget& session;
  unsigned message;
  int wakeFd = -1;

  std::mutex mutex;
  std::condition_variable changed;
  bool quit = false;
  bool busy = false;  // a job was handed over and has not ended
  std::atomic<bool> stopping{false};

  platform::AsyncSocket* socket = nullptr;
  BodyFile* body = nullptr;
  char* buffer = nullptr;
  int capacity = 0;
  int position = 0;
  int length = 0;
  std::uintptr_t job = 0;
  std::string ahead;
  int ownFd = -1;  // the socket's own descriptor, while no read-ahead holds the stream
  Result result;

  std::atomic<std::int64_t> received{0}, consumed{0};
  std::atomic<int> lines{0};
  std::thread thread;
};
