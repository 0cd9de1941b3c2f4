#pragma once
#include <QString>

#include <functional>
#include <string>

#include "platform/DataDirLock.h"
#include "platform/LocalListener.h"

// One running copy per data directory: the lock on the directory, taken
// before anything reads or writes it, and the local socket through which a
// second start asks the first to come forward.
class SingleInstance {
public:
  enum Outcome {
    Alone,         // this copy holds the lock: start
    RaisedFirst,   // the first copy came forward: exit 0
    FirstSilent,   // the first copy holds the lock but does not answer: exit 1
    Failed         // the lock cannot be taken at all: exit 1
  };

  // The data directory is the working directory. `message` says what went
  // wrong for FirstSilent and Failed.
  Outcome Claim(int answerTimeoutMs, QString& message);
  // Answers later starts: "Quorvel Activate" runs `activate` (from the event
  // loop) and answers 1; "Quorvel Instance" answers `instance()`.
  bool Listen(std::function<void()> activate, std::function<unsigned()> instance);

  // "$XDG_RUNTIME_DIR/quorvel-<digest of the data directory>".
  static std::string SocketPath(const QString& dataDirectory);

private:
  platform::DataDirLock lock;
  platform::LocalListener listener;
};
