/*
 * Wraps one file descriptor for block reads and writes. Opening, reading, writing and closing
 * record a failure through Fail, which keeps the operation and errno for ErrorText and ShowError.
 * When writing, position counts the bytes taken and reserved is the end of the room asked for;
 * Close cuts off the difference.
 */
#include "decoder/BlockFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/UiHost.h"

BlockFile::~BlockFile() { Close(); }

// Gives 1 so that callers can record and return in one statement; Read puts -1 in its place.
int BlockFile::Fail(int op, int error) {
  operation = op;
  errorNumber = error;
  cause = FileCauseFromErrno(error);
  return 1;
}

int BlockFile::OpenRead(const std::string& path) {
  if (fd >= 0) Close();
  name = path;
  fd = ::open(LocalPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(OpOpen, errno);
  return 0;
}

int BlockFile::Create(const std::string& path) {
  if (fd >= 0) Close();
  name = path;
  std::string local = LocalPath(path);
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
  fd = ::open(local.c_str(), flags, 0644);
  // A missing directory is made and the open tried once more.
  if (fd < 0 && errno == ENOENT && MakePathDirectories(path)) fd = ::open(local.c_str(), flags, 0644);
  if (fd < 0) return Fail(OpOpen, errno);
  position = reserved = 0;
  reserving = true;
  return 0;
}

long BlockFile::Read(void* dest, std::size_t length) {
  if (fd < 0) return Fail(OpRead, EBADF), -1;
  for (;;) {
    ssize_t n = ::read(fd, dest, length);
    // 0 is the end of the file, and n may be less than length.
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return Fail(OpRead, errno), -1;
  }
}

int BlockFile::Write(const void* data, std::size_t length) {
  if (fd < 0) return Fail(OpWrite, EBADF);
  auto p = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = ::write(fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(OpWrite, errno);
    }
    // A write may take less: of 1000 bytes with 600 taken, the next round writes 400.
    p += n;
    length -= static_cast<std::size_t>(n);
    position += static_cast<std::uint64_t>(n);
  }
  return 0;
}

void BlockFile::Reserve(std::uint64_t end) {
  if (fd < 0 || !reserving || end <= reserved) return;
  // With position 100, nothing reserved and end 1000, 900 bytes are asked for. KEEP_SIZE leaves
  // the visible size alone. After one refusal no more is tried until the next Create, as writing
  // works without it.
  const std::uint64_t from = std::max(reserved, position);
  if (end > from && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(end - from)) != 0) {
    reserving = false;
    return;
  }
  reserved = end;
}

int BlockFile::Close() {
  if (fd < 0) return 0;
  if (reserved > position) (void)::ftruncate(fd, static_cast<off_t>(position));  // the room not used
  int rc = ::close(fd);
  // Cleared even if close failed, so the descriptor is not closed twice.
  fd = -1;
  return rc == 0 ? 0 : Fail(OpClose, errno);
}

// The room counters move with the descriptor, or Close would cut a file at the other one's length.
void BlockFile::Swap(BlockFile& other) noexcept {
  std::swap(fd, other.fd);
  std::swap(name, other.name);
  std::swap(position, other.position);
  std::swap(reserved, other.reserved);
  std::swap(reserving, other.reserving);
  std::swap(errorNumber, other.errorNumber);
  std::swap(operation, other.operation);
  std::swap(cause, other.cause);
}

std::string BlockFile::ErrorText() const {
  char text[600];
  std::snprintf(text, sizeof text, "Error %d file %s: %s", errorNumber, name.c_str(),
                FileOperationText(operation));
  return text;
}

void BlockFile::ShowError() const {
  char text[600];
  std::snprintf(text, sizeof text, "Error %d file %s\n%s\n%s", errorNumber, name.c_str(),
                FileOperationText(operation), cause ? FileCauseText(cause) : std::strerror(errorNumber));
  platform::Ui().MessageBox({text, platform::AppTitle(), platform::Buttons::Ok, platform::Icon::Error, 0});
}
