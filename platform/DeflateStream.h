#pragma once
#include <atomic>
#include <memory>
#include <string>

namespace platform {

// Both directions of a raw-DEFLATE connection (RFC 1951 without a zlib
// header, as NNTP's COMPRESS DEFLATE uses): what is sent is compressed and
// flushed to a byte boundary each time, what comes in is inflated.
class DeflateStream {
public:
  DeflateStream();
  ~DeflateStream();
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  bool Begin();
  // Appends the compressed, flushed form of data to out; false on failure.
  bool Compress(const char* data, int length, std::string& out);

  // Received bytes go into Input() (Room() bytes free), then Taken(n).
  char* Input();
  int Room() const;
  void Taken(int count);
  // Inflates into buffer: bytes made (0 when more input is needed), or -1
  // when the data is corrupt.
  int Inflate(char* buffer, int length);
  // Whether Inflate may give more without new input.
  bool HasMore() const;

  // Bytes sent and received on the wire, for the figures of the status
  // keeper; read while a receiving thread may be counting.
  long long WireIn() const { return wireIn.load(std::memory_order_relaxed); }
  long long WireOut() const { return wireOut.load(std::memory_order_relaxed); }

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
  std::atomic<long long> wireIn{0};
  std::atomic<long long> wireOut{0};
};

}  // namespace platform
