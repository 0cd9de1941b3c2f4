#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Where the texts of a store's nodes lie: the store files they were read
// from or last written to, mapped read-only, so that a store reads from disk
// only the texts it shows; and copies of the others (new headers, journal
// records) in chunks that go with the store.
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

  static constexpr std::size_t kChunk = std::size_t{1} << 20;

private:
  struct Mapping {
    void* base;
    std::size_t size;
  };
  std::vector<Mapping> maps;
  std::vector<void*> chunks;  // kChunk each, given back to the system by Clear
  std::size_t chunkUsed = kChunk;  // of the last chunk
};
