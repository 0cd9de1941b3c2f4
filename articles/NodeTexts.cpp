#include "articles/NodeTexts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace {

bool mappingsRefused = false;

// The mappings a bus error (a read past the end of a file cut short) is
// checked against. Filled and emptied on the stores' thread, read by the
// signal handler, so only atomics.
struct Guard {
  std::atomic<std::uintptr_t> base{0};
  std::atomic<std::size_t> size{0};
  std::atomic<std::size_t> cutAt{0};  // the first byte that reads as zeros (size: none)
};
constexpr int kGuards = 256;
Guard guards[kGuards];
struct sigaction previousAction;
std::uintptr_t pageSize = 4096;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Guard& g : guards) {
    const std::uintptr_t base = g.base.load(std::memory_order_acquire);
    const std::size_t size = g.size.load(std::memory_order_relaxed);
    if (!base || at < base || at >= base + size) continue;
    // Zeros from the missing page to the mapping's end, and the read again.
    const std::uintptr_t page = at & ~(pageSize - 1);
    const std::uintptr_t end = (base + size + pageSize - 1) & ~(pageSize - 1);
    mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    const std::size_t from = page > base ? page - base : 0;
    if (from < g.cutAt.load(std::memory_order_relaxed)) g.cutAt.store(from, std::memory_order_relaxed);
    return;
  }
  // Not a text's: whatever was to happen happens.
  if ((previousAction.sa_flags & SA_SIGINFO) && previousAction.sa_sigaction) {
    previousAction.sa_sigaction(signal, info, context);
  } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(signal);
  } else {
    sigaction(SIGBUS, &previousAction, nullptr);  // the read faults again and ends the program
  }
}

void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousAction);
  });
}

int TakeGuard(const void* base, std::size_t size) {
  for (int i = 0; i < kGuards; ++i) {
    if (guards[i].base.load(std::memory_order_relaxed)) continue;
    guards[i].size.store(size, std::memory_order_relaxed);
    guards[i].cutAt.store(size, std::memory_order_relaxed);
    guards[i].base.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
    return i;
  }
  return -1;
}

}  // namespace

void NodeTexts::RefuseMappingsForTest(bool refuse) { mappingsRefused = refuse; }

const char* NodeTexts::Map(const std::string& path, std::size_t size) {
  if (!size || mappingsRefused) return nullptr;
  InstallHandler();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Shared, so the fixed fields written in place later read the same; the
  // texts are never written over.
  void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  const int guard = TakeGuard(p, size);
  if (guard < 0) {
    // Unguarded, a cut file would end the program: the texts are copied instead.
    munmap(p, size);
    ::close(fd);
    return nullptr;
  }
  maps.push_back({p, size, fd, guard, size});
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

bool NodeTexts::Changed() {
  bool changed = false;
  for (Mapping& m : maps) {
    struct stat st;
    const std::size_t now = fstat(m.fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    m.intact = std::min({m.size, now, guards[m.guard].cutAt.load(std::memory_order_relaxed)});
    if (m.intact < m.size) changed = true;
  }
  return changed;
}

const NodeTexts::Mapping* NodeTexts::MappingOf(const char* text) const {
  for (const Mapping& m : maps) {
    const char* base = static_cast<const char*>(m.base);
    if (text >= base && text < base + m.size) return &m;
  }
  return nullptr;
}

bool NodeTexts::InMapping(const char* text) const { return MappingOf(text) != nullptr; }

bool NodeTexts::Lost(const char* text, std::size_t n) const {
  const Mapping* m = MappingOf(text);
  return m && static_cast<std::size_t>(text - static_cast<const char*>(m->base)) + n > m->intact;
}

void NodeTexts::Clear() {
  for (const Mapping& m : maps) {
    guards[m.guard].base.store(0, std::memory_order_release);
    munmap(m.base, m.size);
    ::close(m.fd);
  }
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
