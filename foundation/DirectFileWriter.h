#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Writes a file front to back in large blocks that pass by the page cache
// (O_DIRECT): a store file of gigabytes then costs neither the kernel's
// copy of every page nor memory that other files would use. A file system
// that refuses direct writes gets plain ones. The caller builds its bytes
// in place: Room() gives space at the end of what is buffered, Took()
// counts what was put there and writes the blocks that are full.
class DirectFileWriter {
public:
  static constexpr std::size_t kRoom = 64 * 1024;  // what Room() always offers

  DirectFileWriter() = default;
  ~DirectFileWriter();
  DirectFileWriter(const DirectFileWriter&) = delete;
  DirectFileWriter& operator=(const DirectFileWriter&) = delete;

  // Opens an existing (new, empty) file; 0 or an errno value.
  int Open(const std::string& path);
  unsigned char* Room() { return buffer + used; }
  // 0 or an errno value.
  int Took(std::size_t length);
  // Writes what is left and gives the file exactly the bytes taken; 0 or an
  // errno value. Forcing them to disk is the caller's.
  int Finish();
  void Close();
  bool Direct() const { return direct; }

private:
  int WriteOut(std::size_t length);

  int fd = -1;
  bool direct = false;
  unsigned char* buffer = nullptr;
  std::size_t used = 0;
  std::int64_t written = 0;  // bytes of the file written so far
};
