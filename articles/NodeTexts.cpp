#include "articles/NodeTexts.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

const char* NodeTexts::Map(const std::string& path, std::size_t size) {
  if (!size) return nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Shared, so the fixed fields written in place later read the same; the
  // texts are never written over.
  void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return nullptr;
  maps.push_back({p, size});
  return static_cast<const char*>(p);
}

char* NodeTexts::Take(std::size_t n) {
  if (chunkUsed + n > kChunk) {
    chunks.emplace_back(new char[kChunk]);
    chunkUsed = 0;
  }
  char* to = chunks.back().get() + chunkUsed;
  chunkUsed += n;
  return to;
}

void NodeTexts::Clear() {
  for (const Mapping& m : maps) munmap(m.base, m.size);
  maps.clear();
  chunks.clear();
  chunkUsed = kChunk;
}
