#include "platform/WorkFileLock.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

int RemoveLeftovers(const QString& directory) {
  QDir dir(directory);
  // Without QDir::CaseSensitive the filters match "F0000001.TMP" and "x.Log" alike.
  const QStringList names = dir.entryList({"*.tmp", "*.log"}, QDir::Files | QDir::Hidden | QDir::System);
  int removed = 0;
  for (const QString& name : names)
    if (QFile::remove(dir.filePath(name))) ++removed;
  return removed;
}

}  // namespace

WorkFileLock::~WorkFileLock() { Release(); }

int WorkFileLock::Take(const std::string& filesDirectory, std::string& reason) {
  Release();
  const QString directory = QString::fromStdString(filesDirectory);
  const std::string path = filesDirectory + "/" + kFileName;
  if (!QDir().mkpath(directory)) {
    reason = "cannot create " + filesDirectory;
    return -1;
  }
  const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) {
    reason = "cannot create " + path + ": " + std::strerror(errno);
    return -1;
  }
  int removed = 0;
  if (::flock(file, LOCK_EX | LOCK_NB) == 0) {
    // Nobody else makes work files now: whatever is there was left behind.
    removed = RemoveLeftovers(directory);
  } else if (errno != EWOULDBLOCK) {
    reason = "cannot lock " + path + ": " + std::strerror(errno);
    ::close(file);
    return -1;
  }
  // Shared from here on; waits only while another run removes its leftovers.
  while (::flock(file, LOCK_SH) != 0) {
    if (errno == EINTR) continue;
    reason = "cannot lock " + path + ": " + std::strerror(errno);
    ::close(file);
    return -1;
  }
  fd = file;
  return removed;
}

void WorkFileLock::Release() {
  if (fd < 0) return;
  ::close(fd);
  fd = -1;
}

}  // namespace platform
