#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/FileIO.h"

// Large sequential reads and writes for the decoder's bodies and output
// files, one system call per block instead of the record-file layer's
// 512-byte buffer; errors are reported in that layer's terms and texts.
class BlockFile {
public:
  BlockFile() = default;
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  int OpenRead(const std::string& path);
  // Creates or truncates, creating missing directories; never follows a
  // symbolic link at the last component.
  int Create(const std::string& path);
  // Up to `length` bytes; 0 at the end, -1 on an error.
  long Read(void* dest, std::size_t length);
  int Write(const void* data, std::size_t length);
  // Asks the file system for room up to `end` ahead of the writes, so it
  // allocates in large pieces; the size does not change, and what the
  // writes do not reach is given back at Close. A file system without
  // this allocates as the writes go.
  void Reserve(std::uint64_t end);
  int Close();

  // Trades files, open or not, with their positions and errors.
  void Swap(BlockFile& other) noexcept;

  bool IsOpen() const { return fd >= 0; }
  int Cause() const { return cause; }
  // "Error %d file %s: %s", as the record-file layer words it.
  std::string ErrorText() const;
  void ShowError() const;

private:
  int Fail(int operation, int error);

  int fd = -1;
  std::string name;
  std::uint64_t position = 0;  // bytes written
  std::uint64_t reserved = 0;  // room asked for
  bool reserving = true;
  int errorNumber = 0;
  int operation = 0;
  int cause = 0;
};
