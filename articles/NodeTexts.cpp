#include "articles/NodeTexts.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <utility>

namespace {
bool mappingsRefused = false;
}  // namespace

void NodeTexts::RefuseMappingsForTest(bool refuse) { mappingsRefused = refuse; }

const char* NodeTexts::Map(const std::string& path, std::size_t size) {
  if (!size || mappingsRefused) return nullptr;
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
    void* p = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    chunks.push_back(p);
    chunkUsed = 0;
  }
  char* to = static_cast<char*>(chunks.back()) + chunkUsed;
  chunkUsed += n;
  return to;
}

void NodeTexts::Clear() {
  for (const Mapping& m : maps) munmap(m.base, m.size);
  for (void* p : chunks) munmap(p, kChunk);
  maps.clear();
  chunks.clear();
  chunkUsed = kChunk;
}

void NodeTexts::Swap(NodeTexts& other) {
  maps.swap(other.maps);
  chunks.swap(other.chunks);
  std::swap(chunkUsed, other.chunkUsed);
}
