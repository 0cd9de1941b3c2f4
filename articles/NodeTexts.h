#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Where the texts of a store's nodes lie: the store files they were read
// from or last written to, mapped read-only, so that a store reads from disk
// only the texts it shows; and copies of the others (new headers, journal
// records) in chunks that go with the store.
//
// A mapped file that another program cuts short would end the program at
// the next read past its new end; instead such a read finds zeros from
// there on, and the store learns of it through Changed.
class NodeTexts {
public:
  NodeTexts() = default;
  NodeTexts(const NodeTexts&) = delete;
  NodeTexts& operator=(const NodeTexts&) = delete;
  ~NodeTexts() { Clear(); }

  // The first `size` bytes of the file at `path`, readable until Clear
  // (whatever becomes of its name); null when it cannot be mapped.
  const char* Map(const std::string& path, std::size_t size);
  // Tests: Map refuses, as where the system cannot map a file.
  static void RefuseMappingsForTest(bool refuse);
  // Room for `n` bytes (n <= kChunk) of a text, kept until Clear.
  char* Take(std::size_t n);
  void Clear();
  void Swap(NodeTexts& other);

  // A mapped file is shorter now than its mapping, or was while it was
  // read: cut or rewritten by someone else since it was mapped.
  bool Changed();
  bool InMapping(const char* text) const;
  // After Changed: the `n` bytes at `text` lie in a mapping and not all of
  // them in its file any more (they read as zeros, or will).
  bool Lost(const char* text, std::size_t n) const;

  static constexpr std::size_t kChunk = std::size_t{1} << 20;

private:
  struct Mapping {
    void* base;
    std::size_t size;
    int fd;     // kept to tell the file's size now
    int guard;  // its entry among the mappings a read fault is checked against
    std::size_t intact;  // as of the last Changed: the bytes still read from the file
  };
  const Mapping* MappingOf(const char* text) const;
  std::vector<Mapping> maps;
  std::vector<void*> chunks;  // kChunk each, given back to the system by Clear
  std::size_t chunkUsed = kChunk;  // of the last chunk
};
