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
  int Close();

  bool IsOpen() const { return fd >= 0; }
  int Cause() const { return cause; }
  // "Error %d file %s: %s", as the record-file layer words it.
  std::string ErrorText() const;
  void ShowError() const;

private:
  int Fail(int operation, int error);

  int fd = -1;
  std::string name;
  int errorNumber = 0;
  int operation = 0;
  int cause = 0;
};
