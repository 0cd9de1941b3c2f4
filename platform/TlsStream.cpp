/*
 * Runs the client side of a TLS connection over a non-blocking socket with OpenSSL. Begin makes a
 * session from the shared context and ties it to the descriptor; the caller then repeats Handshake
 * as the socket allows until it stops asking to wait, and CheckPeer gives the verdict on the
 * certificate at its end. Read and Write follow, and a result from OpenSSL that is not success
 * passes through ErrorResult. Two OpenSSL callbacks leave notes in Impl, which CheckPeer and Read
 * act on later. Fail keeps the first failure, after which Handshake, Read and Write answer kFailed
 * without touching the session.
 */
#include "platform/TlsStream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <vector>

#include "platform/NetAddress.h"

namespace platform {
namespace {

// One context per trust store: rebuilt when SSL_CERT_FILE or SSL_CERT_DIR
// names another one than the context was built with.
struct Context {
  SSL_CTX* ctx = nullptr;
  std::string file, dir;
  ~Context() {
    if (ctx) SSL_CTX_free(ctx);
  }
};

// An unset variable reads the same as an empty one, so going from one to the other does not
// rebuild the context.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The slot in each SSL object that holds its Impl pointer. It is reserved once per process and
// stays valid when the context is rebuilt.
int verifyIndex = -1;
// 262144 bytes: a full record carries 16384 bytes of data plus a little overhead, so fifteen full
// ones fit.
constexpr std::size_t kReadAhead = 256 * 1024;

// AES-128-GCM runs fastest where the processor has AES instructions, which
// every machine of our kind has; the suites stay those OpenSSL allows.
constexpr const char* kTls13Suites = "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384";
constexpr const char* kTls12Preferred[] = {"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256",
                                           "ECDHE-ECDSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305"};

// The default TLS 1.2 list with the preferred suites moved to its front:
// nothing outside the default (and the system's security level) is added.
void PreferFastSuites(SSL_CTX* ctx) {
  SSL_CTX_set_ciphersuites(ctx, kTls13Suites);
  std::vector<std::string> names;
  STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(ctx);
  for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
    // The TLS 1.3 suites ("TLS_...") are set apart above.
    const std::string name = SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i));
    // rfind with position 0 is a prefix test: it looks only at the start of the name.
    if (name.rfind("TLS_", 0) != 0) names.push_back(name);
  }
  std::string list;
  auto add = [&list](const std::string& name) { list += (list.empty() ? "" : ":") + name; };
  for (const char* preferred : kTls12Preferred)
    if (std::find(names.begin(), names.end(), preferred) != names.end()) add(preferred);
  // The rest keep their default order; suites already added are skipped. A default of A,
  // ECDHE-RSA-AES128-GCM-SHA256, B becomes ECDHE-RSA-AES128-GCM-SHA256, A, B.
  for (const std::string& name : names)
    if (std::find(std::begin(kTls12Preferred), std::end(kTls12Preferred), name) == std::end(kTls12Preferred)) add(name);
  if (!list.empty()) SSL_CTX_set_cipher_list(ctx, list.c_str());
}

// The context belongs to the static holder, so callers must not free it. After a failed creation
// the pointer stays null and the next call tries again.
SSL_CTX* SharedContext() {
  static Context shared;
  std::string file = Env("SSL_CERT_FILE"), dir = Env("SSL_CERT_DIR");
  if (shared.ctx && file == shared.file && dir == shared.dir) return shared.ctx;
  // Sessions still open are not cut off: each SSL holds its own reference to the context it was
  // made from.
  if (shared.ctx) SSL_CTX_free(shared.ctx);
  shared.ctx = SSL_CTX_new(TLS_client_method());
  shared.file = file;
  shared.dir = dir;
  if (!shared.ctx) return nullptr;
  SSL_CTX_set_min_proto_version(shared.ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(shared.ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  // Write may therefore take only part of the data, and a write that had to wait may be repeated
  // from another address as long as the bytes are the same.
  SSL_CTX_set_mode(shared.ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Whole records, several at a time, per read from the socket: as much
  // as a session receives in one call, so TLS takes no more reads than the clear.
  SSL_CTX_set_read_ahead(shared.ctx, 1);
  SSL_CTX_set_default_read_buffer_len(shared.ctx, kReadAhead);
  PreferFastSuites(shared.ctx);
  // OpenSSL looks up SSL_CERT_FILE and SSL_CERT_DIR by itself here; the copies kept above serve
  // only to notice a change.
  SSL_CTX_set_default_verify_paths(shared.ctx);
  if (verifyIndex < 0) verifyIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return shared.ctx;
}

std::string NameText(X509_NAME* name) {
  if (!name) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // The bytes belong to the BIO, so they are copied before it is freed.
  std::string text(data, static_cast<std::size_t>(n > 0 ? n : 0));
  BIO_free(bio);
  return text;
}

std::string TimeText(const ASN1_TIME* time) {
  std::tm tm{};
  if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return {};
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

}  // namespace

struct TlsStream::Impl {
  SSL* ssl = nullptr;
  int firstError = X509_V_OK;  // the first complaint about the chain or the name
  int firstErrorDepth = 0;
  bool renegotiationAsked = false;
  ~Impl() {
    if (ssl) SSL_free(ssl);
  }
};

namespace {

// OpenSSL calls this during chain building, with ok at 0 for a complaint. Returning 1 lets the
// handshake finish in spite of it, so the refusal rests entirely on CheckPeer reading firstError;
// only the first complaint is kept.
int RecordVerify(int ok, X509_STORE_CTX* store) {
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* impl = ssl ? static_cast<TlsStream::Impl*>(SSL_get_ex_data(ssl, verifyIndex)) : nullptr;
  if (!ok && impl && impl->firstError == X509_V_OK) {
    impl->firstError = X509_STORE_CTX_get_error(store);
    impl->firstErrorDepth = X509_STORE_CTX_get_error_depth(store);
  }
  // The verdict is given once the certificate and any pin can be shown.
  return 1;
}

// Sees each protocol message. A HelloRequest coming in is how a TLS 1.2 server asks to
// renegotiate; the callback cannot stop the connection, so it sets a flag that Read checks.
void WatchMessages(int writeP, int, int contentType, const void* buf, size_t len, SSL* ssl, void*) {
  if (writeP || contentType != SSL3_RT_HANDSHAKE || len == 0) return;
  if (static_cast<const unsigned char*>(buf)[0] != SSL3_MT_HELLO_REQUEST) return;
  if (auto* impl = static_cast<TlsStream::Impl*>(SSL_get_ex_data(ssl, verifyIndex))) impl->renegotiationAsked = true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Gives 95 characters, 64 digits and 31 colons. The byte 0xAB gives 10 from the shift and 11 from
// the mask, hence "AB".
std::string FormatFingerprint(const std::uint8_t digest[32]) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 32; ++i) {
    if (i) text += ':';
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

// Digits are paired across separators: `high` holds the first of a pair and is -1 between pairs.
// On false, the digest may already be partly overwritten.
bool ParseFingerprint(const std::string& text, std::uint8_t digest[32]) {
  int n = 0;
  int high = -1;
  for (char c : text) {
    if (c == ':' || c == ' ') continue;
    int v = HexValue(c);
    if (v < 0 || n >= 32) return false;
    if (high < 0) {
      high = v;
    } else {
      digest[n++] = static_cast<std::uint8_t>(high << 4 | v);
      high = -1;
    }
  }
  return n == 32 && high < 0;
}

std::string NormalFingerprint(const std::string& text) {
  std::uint8_t digest[32];
  if (!ParseFingerprint(text, digest)) return {};
  std::string colons = FormatFingerprint(digest), plain;
  for (char c : colons)
    if (c != ':') plain += c;
  return plain;
}

TlsStream::TlsStream() : impl(std::make_unique<Impl>()) {}
TlsStream::~TlsStream() = default;

// Nothing is sent yet; the first Handshake does that. The descriptor stays the caller's, since
// SSL_set_fd does not close it when the session is freed.
bool TlsStream::Begin(int fd, const TlsOptions& given) {
  options = given;
  SSL_CTX* ctx = SharedContext();
  if (!ctx || !(impl->ssl = SSL_new(ctx))) {
    Fail(kErrTlsHandshake, "TLS could not be set up");
    return false;
  }
  SSL* ssl = impl->ssl;
  // Must come before the handshake: without the pointer RecordVerify would drop its complaints,
  // and CheckPeer would find none to refuse.
  SSL_set_ex_data(ssl, verifyIndex, impl.get());
  SSL_set_msg_callback(ssl, WatchMessages);
  SSL_set_fd(ssl, fd);
  SSL_set_connect_state(ssl);
  SSL_set_verify(ssl, SSL_VERIFY_PEER, RecordVerify);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // Only the subject alternative names count, never the subject's common name. A wildcard must be
  // a whole label: "*.example.com" can match, "w*.example.com" cannot.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  NetAddress numeric;
  // An address is compared with the certificate's IP entries, and no SNI is sent because SNI
  // carries host names only.
  if (ParseNetAddress(options.serverName, numeric)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, FormatNetAddress(numeric).c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, options.serverName.c_str());
    SSL_set1_host(ssl, options.serverName.c_str());
  }
  return true;
}

TlsStream::Result TlsStream::Fail(int code, const std::string& text) {
  if (!failureCode) {
    failureCode = code;
    failure = text;
  }
  ERR_clear_error();
  return kFailed;
}

// Call it straight after the SSL call that returned `ret`: it reads errno and OpenSSL's error
// queue, which the callers clear beforehand so that nothing stale is taken for the cause.
TlsStream::Result TlsStream::ErrorResult(int ret, bool handshaking) {
  if (failureCode) return kFailed;
  const int error = SSL_get_error(impl->ssl, ret);
  switch (error) {
    case SSL_ERROR_WANT_READ: return kWantRead;
    case SSL_ERROR_WANT_WRITE: return kWantWrite;
    case SSL_ERROR_ZERO_RETURN: return kClosed;
    default: break;
  }
  unsigned long queued = ERR_peek_last_error();
  // A socket that ends without a TLS close shows up in one of two ways: a system error with no
  // error set, or OpenSSL's own end-of-file reason.
  const bool eof = (error == SSL_ERROR_SYSCALL && queued == 0 && errno == 0) ||
                   (ERR_GET_LIB(queued) == ERR_LIB_SSL && ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING);
  if (eof)
    return handshaking ? Fail(kErrTlsHandshake, "TLS handshake failed: the server closed the connection")
                       : (EndedWithoutClose(), kFailed);
  std::string why;
  if (queued) {
    const char* reason = ERR_reason_error_string(queued);
    why = reason ? reason : "error " + std::to_string(ERR_GET_REASON(queued));
    const int r = ERR_GET_REASON(queued);
    // Plain text read as a record header gives a nonsense version or length. "HTTP/1.1", for
    // instance, puts "TT" where the version belongs.
    if (handshaking && (r == SSL_R_WRONG_VERSION_NUMBER || r == SSL_R_PACKET_LENGTH_TOO_LONG ||
                        r == SSL_R_RECORD_LENGTH_MISMATCH || r == SSL_R_UNKNOWN_PROTOCOL))
      why += " (the server does not speak TLS on this port)";
  } else {
    why = std::strerror(errno);
  }
  return Fail(handshaking ? kErrTlsHandshake : kErrTlsProtocol,
              std::string(handshaking ? "TLS handshake failed: " : "TLS error: ") + why);
}

TlsStream::Result TlsStream::Handshake() {
  if (failureCode) return kFailed;
  if (established) return kDone;
  ERR_clear_error();
  errno = 0;
  int ret = SSL_do_handshake(impl->ssl);
  if (ret != 1) {
    Result r = ErrorResult(ret, true);
    // A proper TLS close is a normal end for Read, but before the handshake is complete it is a
    // failure.
    return r == kClosed ? Fail(kErrTlsHandshake, "TLS handshake failed: the server closed the connection") : r;
  }
  return CheckPeer();
}

// The peer's details are filled in before the verdict, so a refused certificate can still be shown
// through Peer().
TlsStream::Result TlsStream::CheckPeer() {
  SSL* ssl = impl->ssl;
  peer.version = SSL_get_version(ssl);
  peer.cipher = SSL_get_cipher_name(ssl);
  X509* cert = SSL_get1_peer_certificate(ssl);
  if (!cert) return Fail(kErrTlsCertificate, "TLS certificate refused: the server sent none");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  X509_digest(cert, EVP_sha256(), digest, &size);
  peer.sha256 = FormatFingerprint(digest);
  peer.subject = NameText(X509_get_subject_name(cert));
  peer.issuer = NameText(X509_get_issuer_name(cert));
  peer.notAfter = TimeText(X509_get0_notAfter(cert));
  X509_free(cert);
  const std::string shown = "; subject " + peer.subject + "; SHA-256 " + peer.sha256;
  // A pin replaces the chain and name checks, so a self-signed certificate passes if it matches. A
  // malformed pin normalizes to an empty string, which equals no fingerprint, and the certificate
  // is refused.
  if (!options.pinnedSha256.empty()) {
    if (NormalFingerprint(peer.sha256) != NormalFingerprint(options.pinnedSha256))
      return Fail(kErrTlsCertificate, "TLS certificate refused: it is not the pinned certificate (pinned " +
                                          options.pinnedSha256 + ")" + shown);
  } else if (options.checkCertificate && impl->firstError != X509_V_OK) {
    std::string why = X509_verify_cert_error_string(impl->firstError);
    if (impl->firstError == X509_V_ERR_HOSTNAME_MISMATCH || impl->firstError == X509_V_ERR_IP_ADDRESS_MISMATCH)
      why = "it is not for " + options.serverName;
    return Fail(kErrTlsCertificate, "TLS certificate refused: " + why + shown);
  }
  established = true;
  return kDone;
}

int TlsStream::Read(char* buffer, int length, Result& result) {
  if (failureCode) {
    result = kFailed;
    return 0;
  }
  // One call returns at most one record: take records until the buffer is
  // full or the socket has nothing more; what stops the loop after some
  // bytes came is met again by the next call.
  int total = 0;
  // With 40000 bytes wanted and full records of 16384 waiting, three calls give 16384, 16384 and
  // 7232; the other 9152 bytes of the third record stay in the session for the next Read.
  while (total < length) {
    ERR_clear_error();
    errno = 0;
    int n = SSL_read(impl->ssl, buffer + total, length - total);
    // Looked at before `n`, because the request can arrive in a call that also returns data. Bytes
    // gathered in this Read are given up.
    if (impl->renegotiationAsked) {
      result = Fail(kErrTlsRenegotiate, "TLS connection ended: the server asked to renegotiate, which is refused");
      return 0;
    }
    if (n <= 0) {
      // A failure after some bytes is recorded now and reported next time.
      if (total > 0) {
        // Waiting or a clean close records nothing and simply comes up again; a real error is
        // stored by Fail, since OpenSSL may not repeat it.
        ErrorResult(n, false);
        break;
      }
      result = ErrorResult(n, false);
      return 0;
    }
    total += n;
  }
  result = kDone;
  return total;
}

// May take fewer bytes than given; the caller sends the rest. It can also answer kWantRead, so the
// caller must wait for what the result names, not just for room to write.
int TlsStream::Write(const char* data, int length, Result& result) {
  if (failureCode) {
    result = kFailed;
    return 0;
  }
  ERR_clear_error();
  errno = 0;
  int n = SSL_write(impl->ssl, data, length);
  if (n > 0) {
    result = kDone;
    return n;
  }
  result = ErrorResult(n, false);
  return 0;
}

void TlsStream::EndedWithoutClose() {
  Fail(kErrTlsTruncated, "TLS connection ended without its close (data may be cut off)");
}

int TlsStream::Pending() const { return impl->ssl ? SSL_pending(impl->ssl) : 0; }

// Read-ahead can pull in records that Pending does not count because they are not decrypted yet. A
// caller that waited on the socket alone could stall with those bytes already here.
bool TlsStream::HasPending() const { return impl->ssl && SSL_has_pending(impl->ssl) == 1; }

}  // namespace platform
