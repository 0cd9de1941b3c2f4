/*
 * Makes throwaway certificates for TLS tests by running the openssl command line tool. The TestCa
 * constructor creates a CA key and certificate, Issue signs leaf certificates with them, and
 * SelfSigned makes certificates the CA has no part in; all files go into the CA's directory. A
 * failed openssl run leaves its message in `error`, so check that after construction before
 * issuing. ScopedTrustStore points SSL_CERT_FILE at a chosen file for as long as it lives.
 */
#include "tests/support/TestCertificates.h"

#include <QFile>
#include <QProcess>

#include <cstdlib>

namespace testpeers {

TestCa::TestCa() {
  if (!dir.isValid()) {
    error = "no temporary directory";
    return;
  }
  caFile = Dir() + "/ca.pem";
  caKey = Dir() + "/ca.key";
  // "-nodes" leaves the key without a passphrase, so no openssl run stops to ask for one.
  if (!Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", QString::fromStdString(caKey), "-out",
                QString::fromStdString(caFile), "-subj", "/CN=Quorvel Test CA", "-days", "30"}))
    error = "openssl could not make the test CA: " + error;
}

bool TestCa::Openssl(const QStringList& args) {
  QProcess p;
  p.start("openssl", args);
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    error = p.readAllStandardError().toStdString();
    return false;
  }
  return true;
}

// openssl prints a label, "=" and the hex pairs joined by colons; the part after "=" is returned,
// colons included. Output without "=", as after a failure, gives an empty string.
std::string TestCa::Fingerprint(const std::string& cert) {
  QProcess p;
  p.start("openssl", {"x509", "-in", QString::fromStdString(cert), "-noout", "-fingerprint", "-sha256"});
  p.waitForFinished(10000);
  QByteArray out = p.readAllStandardOutput().trimmed();
  int eq = out.indexOf('=');
  return eq < 0 ? std::string() : out.mid(eq + 1).toStdString();
}

CertificateFiles TestCa::Issue(const std::string& cn, const std::string& altNames, int days) {
  // The counter is shared with SelfSigned, so file names do not collide: a first leaf is leaf1, a
  // self-signed one after it self2.
  const QString base = QString::fromStdString(Dir()) + "/leaf" + QString::number(++serial);
  CertificateFiles files{(base + ".pem").toStdString(), (base + ".key").toStdString(), {}};
  QFile ext(base + ".ext");
  if (!ext.open(QIODevice::WriteOnly)) return {};
  ext.write(QByteArray("subjectAltName=") + altNames.c_str() + "\n");
  ext.close();
  // Two steps: a key with a signing request, then the CA's signature. The first leaf gets
  // certificate serial 1 + 1000 = 1001, and later ones differ, as `serial` only grows.
  if (!Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key", "-out", base + ".csr", "-subj",
                QString::fromStdString("/CN=" + cn)}) ||
      !Openssl({"x509", "-req", "-in", base + ".csr", "-CA", QString::fromStdString(caFile), "-CAkey",
                QString::fromStdString(caKey), "-set_serial", QString::number(serial + 1000), "-out", base + ".pem",
                "-days", QString::number(days), "-extfile", base + ".ext"}))
    return {};
  files.sha256 = Fingerprint(files.cert);
  return files;
}

CertificateFiles TestCa::SelfSigned(const std::string& cn, const std::string& altNames) {
  const QString base = QString::fromStdString(Dir()) + "/self" + QString::number(++serial);
  CertificateFiles files{(base + ".pem").toStdString(), (base + ".key").toStdString(), {}};
  if (!Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key", "-out", base + ".pem",
                "-subj", QString::fromStdString("/CN=" + cn), "-days", "30", "-addext",
                QString::fromStdString("subjectAltName=" + altNames)}))
    return {};
  files.sha256 = Fingerprint(files.cert);
  return files;
}

// The environment belongs to the whole process, so nested stores must end in reverse order to
// restore the right value.
ScopedTrustStore::ScopedTrustStore(const std::string& file) {
  if (const char* old = std::getenv("SSL_CERT_FILE")) {
    had = true;
    previous = old;
  }
  setenv("SSL_CERT_FILE", file.c_str(), 1);
}

ScopedTrustStore::~ScopedTrustStore() {
  // A variable that was unset before is removed again, which is not the same as setting it to an
  // empty string.
  if (had)
    setenv("SSL_CERT_FILE", previous.c_str(), 1);
  else
    unsetenv("SSL_CERT_FILE");
}

}  // namespace testpeers
