#include "platform/DataDirLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

DataDirLock::~DataDirLock() { Release(); }

DataDirLock::Result DataDirLock::Take(const std::string& directory, long& holder, std::string& reason) {
  Release();
  holder = 0;
  const std::string path = directory + "/" + kFileName;
  const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) {
    reason = "cannot create " + path + ": " + std::strerror(errno);
    return Failed;
  }
  if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      char text[32] = {};
      if (::pread(file, text, sizeof text - 1, 0) > 0) holder = std::strtol(text, nullptr, 10);
      ::close(file);
      return HeldElsewhere;
    }
    ::close(file);
    reason = "cannot lock " + path + ": " + std::strerror(error);
    return Failed;
  }
  // The holder's id for a second start's message, replacing whatever a
  // crashed holder left; the lock holds without it.
  const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
  if (::ftruncate(file, 0) == 0) {
    const ssize_t written = ::pwrite(file, pid.data(), pid.size(), 0);
    (void)written;
  }
  fd = file;
  return Taken;
}

void DataDirLock::Release() {
  if (fd < 0) return;
  ::close(fd);  // ends the lock; the file stays for the next holder
  fd = -1;
}

}  // namespace platform
