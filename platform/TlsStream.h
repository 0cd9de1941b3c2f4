#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Error codes of the encrypted layer, beside the socket's.
enum TlsError : int {
  kErrTlsHandshake = 12001,    // the handshake failed
  kErrTlsCertificate = 12002,  // the server's certificate was refused
  kErrTlsTruncated = 12003,    // the connection ended without the TLS close
  kErrTlsRenegotiate = 12004,  // the server asked to renegotiate
  kErrTlsProtocol = 12005,     // a broken record or alert after the handshake
};

// What the handshake showed of the server.
struct TlsPeer {
  std::string version;   // "TLSv1.3"
  std::string cipher;    // "TLS_AES_256_GCM_SHA384"
  std::string subject;   // "CN=news.example.com"
  std::string issuer;
  std::string notAfter;  // "2027-12-24 21:00:00 UTC"
  std::string sha256;    // "AB:CD:..." of the leaf certificate
};

struct TlsOptions {
  std::string serverName;  // checked against the certificate; sent as SNI unless numeric
  std::string pinnedSha256;  // 64 hex digits: only this certificate is accepted
  bool checkCertificate = true;  // false only for the server test's look at a certificate
};

// "AB:CD:..." from 32 bytes, and back from text with or without colons
// (false for anything but 64 hex digits).
std::string FormatFingerprint(const std::uint8_t digest[32]);
bool ParseFingerprint(const std::string& text, std::uint8_t digest[32]);
// Uppercase hex without colons, or empty when `text` is no fingerprint.
std::string NormalFingerprint(const std::string& text);

// TLS 1.2 or later on a connected non-blocking descriptor, with the system's
// trust store (SSL_CERT_FILE and SSL_CERT_DIR override it), a host-name check
// against the subject alternative names, optional pinning, and no
// renegotiation. Never blocks: each call says what it waits for.
class TlsStream {
public:
  enum Result { kDone, kWantRead, kWantWrite, kClosed, kFailed };

  TlsStream();
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  bool Begin(int fd, const TlsOptions& options);
  Result Handshake();
  // Bytes read or written (> 0), else 0 with the result saying why.
  int Read(char* buffer, int length, Result& result);
  int Write(const char* data, int length, Result& result);
  // The socket ended without the TLS close: recorded as a truncation.
  void EndedWithoutClose();
  // Decrypted bytes waiting inside the layer.
  int Pending() const;
  // Bytes inside the layer, decrypted or not yet: a read may give more
  // without the socket becoming readable.
  bool HasPending() const;
  bool Established() const { return established; }

  // The failure's code and its log text (why, subject, fingerprint).
  int FailureCode() const { return failureCode; }
  const std::string& Failure() const { return failure; }
  const TlsPeer& Peer() const { return peer; }

  struct Impl;  // OpenSSL's side, reached from its callbacks

private:
  Result Fail(int code, const std::string& text);
  Result ErrorResult(int ret, bool handshaking);
  Result CheckPeer();

  std::unique_ptr<Impl> impl;
  TlsOptions options;
  TlsPeer peer;
  bool established = false;
  int failureCode = 0;
  std::string failure;
};

}  // namespace platform
