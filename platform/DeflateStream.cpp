/*
 * Runs one zlib stream per direction, both kept for the whole connection, since later data may
 * refer back to earlier data. Begin must succeed before either is used. Received bytes are written
 * at Input(), counted in by Taken and consumed by Inflate, which the caller repeats while HasMore
 * says so.
 */
#include "platform/DeflateStream.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace platform {

struct DeflateStream::Impl {
  z_stream out{};
  z_stream in{};
  bool outReady = false, inReady = false;
  std::vector<char> input = std::vector<char>(64 * 1024);
  int inputStart = 0, inputEnd = 0;
  bool outputFull = false;  // the last inflate filled the caller's buffer
  ~Impl() {
    if (outReady) deflateEnd(&out);
    if (inReady) inflateEnd(&in);
  }
};

DeflateStream::DeflateStream() : impl(std::make_unique<Impl>()) {}
DeflateStream::~DeflateStream() = default;

bool DeflateStream::Begin() {
  // Negative window bits select raw deflate: a 32 KB window (2^15) with no header or checksum.
  impl->outReady = deflateInit2(&impl->out, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  impl->inReady = inflateInit2(&impl->in, -15) == Z_OK;
  return impl->outReady && impl->inReady;
}

bool DeflateStream::Compress(const char* data, int length, std::string& out) {
  z_stream& z = impl->out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(length);
  char chunk[16384];
  // A full chunk may mean more output is pending, so the loop ends only when space is left over.
  // If the output ended exactly at the chunk's edge, the extra pass makes nothing and gets
  // Z_BUF_ERROR, which is harmless.
  do {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    int r = deflate(&z, Z_SYNC_FLUSH);
    if (r != Z_OK && r != Z_BUF_ERROR) return false;
    std::size_t made = sizeof chunk - z.avail_out;
    out.append(chunk, made);
    wireOut += static_cast<long long>(made);
  } while (z.avail_out == 0);
  return true;
}

char* DeflateStream::Input() {
  Impl& m = *impl;
  // Moving the unread bytes to the front makes the free space one piece, and invalidates pointers
  // from earlier calls.
  if (m.inputStart > 0) {
    std::memmove(m.input.data(), m.input.data() + m.inputStart, static_cast<std::size_t>(m.inputEnd - m.inputStart));
    m.inputEnd -= m.inputStart;
    m.inputStart = 0;
  }
  return m.input.data() + m.inputEnd;
}

// What Input() offers once it moved the unread bytes to the front: a buffer
// whose bytes were all inflated has its whole size again.
int DeflateStream::Room() const { return static_cast<int>(impl->input.size()) - (impl->inputEnd - impl->inputStart); }

void DeflateStream::Taken(int count) {
  impl->inputEnd += count;
  wireIn += count;
}

int DeflateStream::Inflate(char* buffer, int length) {
  Impl& m = *impl;
  z_stream& z = m.in;
  z.next_in = reinterpret_cast<Bytef*>(m.input.data() + m.inputStart);
  z.avail_in = static_cast<uInt>(m.inputEnd - m.inputStart);
  z.next_out = reinterpret_cast<Bytef*>(buffer);
  z.avail_out = static_cast<uInt>(length);
  int r = inflate(&z, Z_SYNC_FLUSH);
  // What zlib left unread stays for the next call: with inputEnd 500 and 150 bytes left,
  // inputStart becomes 350.
  m.inputStart = m.inputEnd - static_cast<int>(z.avail_in);
  if (r != Z_OK && r != Z_BUF_ERROR && r != Z_STREAM_END) return -1;
  m.outputFull = z.avail_out == 0;
  return length - static_cast<int>(z.avail_out);
}

// A filled output buffer counts even with no input left, because zlib may still hold inflated
// bytes inside.
bool DeflateStream::HasMore() const { return impl->outputFull || impl->inputEnd > impl->inputStart; }

}  // namespace platform
