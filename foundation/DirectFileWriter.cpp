#include "foundation/DirectFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/FileIO.h"

namespace {

constexpr std::size_t kAlign = 4096;          // what every device's direct writes accept
constexpr std::size_t kBlock = 1024 * 1024;  // written at once

}  // namespace

DirectFileWriter::~DirectFileWriter() { Close(); }

int DirectFileWriter::Open(const std::string& path) {
  Close();
  const std::string local = LocalPath(path);
  fd = ::open(local.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  direct = fd >= 0;
  if (fd < 0) fd = ::open(local.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  void* p = nullptr;
  if (posix_memalign(&p, kAlign, kBlock + kRoom + kAlign) != 0) {
    Close();
    return ENOMEM;
  }
  buffer = static_cast<unsigned char*>(p);
  used = 0;
  written = 0;
  return 0;
}

int DirectFileWriter::WriteOut(std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pwrite(fd, buffer + done, length - done, static_cast<off_t>(written) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A direct write refused or cut short (a full disk or a file-size limit
    // shortens it to an unaligned length) is tried again plainly, which
    // writes what fits and tells the true reason.
    if (direct && ((n < 0 && errno == EINVAL) || (n > 0 && (done + static_cast<std::size_t>(n)) % kAlign != 0))) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT);
      direct = false;
      if (n < 0) continue;
    }
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int DirectFileWriter::Took(std::size_t length) {
  used += length;
  if (used < kBlock) return 0;
  // Whole aligned pieces go out; the few bytes past them start the next block.
  const std::size_t out = direct ? used & ~(kAlign - 1) : used;
  if (int error = WriteOut(out)) return error;
  written += static_cast<std::int64_t>(out);
  std::memmove(buffer, buffer + out, used - out);
  used -= out;
  return 0;
}

int DirectFileWriter::Finish() {
  std::size_t out = used;
  if (direct) {
    out = (used + kAlign - 1) & ~(kAlign - 1);
    std::memset(buffer + used, 0, out - used);
  }
  if (int error = WriteOut(out)) return error;
  const std::int64_t size = written + static_cast<std::int64_t>(used);
  written += static_cast<std::int64_t>(out);
  used = 0;
  if (written != size && ::ftruncate(fd, static_cast<off_t>(size)) != 0) return errno;
  written = size;
  return 0;
}

void DirectFileWriter::Close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  std::free(buffer);
  buffer = nullptr;
  used = 0;
}
