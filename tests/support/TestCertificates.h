#pragma once
#include <QTemporaryDir>

#include <string>

// Certificates made for a test with the openssl command: a CA of the
// test's own and server certificates it signs, or self-signed ones.
namespace testpeers {

struct CertificateFiles {
  std::string cert;  // PEM
  std::string key;   // PEM, unencrypted
  std::string sha256;  // "AB:CD:..." as the certificate's fingerprint
};

class TestCa {
public:
  TestCa();
  // Empty when the CA was made, else why not.
  const std::string& Error() const { return error; }
  const std::string& CaFile() const { return caFile; }
  // A certificate for `cn` with these subject alternative names
  // ("DNS:localhost,IP:127.0.0.1"); days < 0 makes one that has expired.
  CertificateFiles Issue(const std::string& cn, const std::string& altNames, int days = 30);
  CertificateFiles SelfSigned(const std::string& cn, const std::string& altNames);
  std::string Dir() const { return dir.path().toStdString(); }

private:
  bool Openssl(const QStringList& args);
  std::string Fingerprint(const std::string& cert);

  QTemporaryDir dir;
  std::string caFile, caKey;
  std::string error;
  int serial = 0;
};

// SSL_CERT_FILE set to a file for the object's life (the trust store of
// OpenSSL programs, this one's included).
class ScopedTrustStore {
public:
  explicit ScopedTrustStore(const std::string& file);
  ~ScopedTrustStore();
  ScopedTrustStore(const ScopedTrustStore&) = delete;
  ScopedTrustStore& operator=(const ScopedTrustStore&) = delete;

private:
  bool had = false;
  std::string previous;
};

}  // namespace testpeers
