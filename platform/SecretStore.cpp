/*
 * Moves secrets between record fields and one of two stores. StoreSecret makes a random id, tries
 * the keyring, falls back to the encrypted file, and notes in the reference's letter which store
 * took it. LookupSecret and ForgetSecret follow that letter rather than the store in favour now,
 * so a reference keeps pointing to where its secret was written. ResolveSecretField and
 * ProtectSecretField build on these for fixed-width fields. The file functions share SECRETS.DAT,
 * which is reread and rewritten whole for a change, and a key file that only storing a secret may
 * create.
 */
#include "platform/SecretStore.h"

// GLib's headers come before Qt's: Qt defines "signals" as a macro.
#ifdef QUORVEL_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace platform {
namespace {

constexpr char kMarker = 0x01;
constexpr char kKeyringLetter = 'K';
constexpr char kFileLetter = 'F';
// With the marker and the letter this makes 26 characters, which must match
// kSecretReferenceLength.
constexpr int kIdDigits = 24;
constexpr const char* kStoreFileName = "SECRETS.DAT";
constexpr int kKeyBytes = 32;

std::string NewId() {
  // Three 32-bit words are 12 bytes, hence the 24 digits of kIdDigits. toHex() writes lower case,
  // the only case IsHexDigit accepts.
  quint32 words[3];
  QRandomGenerator::system()->fillRange(words);
  return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().toStdString();
}

std::string MakeReference(char letter, const std::string& id) {
  return std::string(1, kMarker) + letter + id;
}

// ---- The desktop keyring ------------------------------------------------

#ifdef QUORVEL_HAVE_LIBSECRET
const SecretSchema* Schema() {
  // The purpose is stored for information; lookups and removals match on the id alone.
  static const SecretSchema schema = {
      "org.quorvel.Secret",
      SECRET_SCHEMA_NONE,
      {{"id", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// A cheap test before GIO is asked for the bus, since without an address GIO may try to launch
// one.
bool SessionBusLikely() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && QFile::exists(QString::fromLocal8Bit(runtime) + "/bus");
}

// A running service with an unlocked default collection: anything else
// would mean starting a service or prompting for a password.
bool KeyringReady() {
  if (!SessionBusLikely()) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // The question goes to the bus itself, which answers without starting the secret service. The
  // call gives up after 3000 ms.
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &error);
  g_object_unref(bus);
  if (!owned) {
    g_clear_error(&error);
    return false;
  }
  gboolean hasOwner = FALSE;
  g_variant_get(owned, "(b)", &hasOwner);
  g_variant_unref(owned);
  if (!hasOwner) return false;

  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    g_clear_error(&error);
    return false;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  g_clear_error(&error);
  // A null collection means the call failed or no default collection exists; both count as not
  // ready.
  bool ready = collection && !secret_collection_get_locked(collection);
  if (collection) g_object_unref(collection);
  g_object_unref(service);
  return ready;
}

bool KeyringStore(const std::string& id, const std::string& purpose, const std::string& secret) {
  GError* error = nullptr;
  std::string label = "Quorvel " + purpose;
  gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                           nullptr, &error, "id", id.c_str(), "purpose", purpose.c_str(), nullptr);
  g_clear_error(&error);
  return ok;
}

bool KeyringLookup(const std::string& id, std::string& secret) {
  // Checked again on every lookup, because looking up in a locked collection could prompt. A
  // locked keyring therefore gives the same false as an unknown id.
  if (!KeyringReady()) return false;
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "id", id.c_str(), nullptr);
  g_clear_error(&error);
  if (!found) return false;
  secret = found;
  // Frees libsecret's copy with its own function, which wipes the memory first; the caller's
  // string is a separate copy.
  secret_password_free(found);
  return true;
}

void KeyringForget(const std::string& id) {
  if (!KeyringReady()) return;
  GError* error = nullptr;
  secret_password_clear_sync(Schema(), nullptr, &error, "id", id.c_str(), nullptr);
  g_clear_error(&error);
}
#else
bool KeyringReady() { return false; }
bool KeyringStore(const std::string&, const std::string&, const std::string&) { return false; }
bool KeyringLookup(const std::string&, std::string&) { return false; }
void KeyringForget(const std::string&) {}
#endif

bool UseKeyring() {
  const char* forced = std::getenv("QUORVEL_SECRET_STORE");
  // Affects new secrets only: a reference with the keyring letter is still looked up in the
  // keyring.
  if (forced && std::strcmp(forced, "file") == 0) return false;
  return KeyringReady();
}

// ---- The program's own store --------------------------------------------
//
// SECRETS.DAT holds one line per secret: id, nonce, ciphertext and tag in
// hexadecimal. The cipher is SHA-256 in counter mode keyed by a 32-byte key;
// the tag is HMAC-SHA-256 over id, nonce and ciphertext, so a damaged or
// altered entry is refused rather than decoded into garbage.

QString KeyPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/quorvel/secret.key";
}

// Writes a sibling ".new" file and renames it over the target, so a reader finds the old content
// or the new, not a half-written file. On failure the old file stays and the sibling is removed.
bool WritePrivateFile(const QString& path, const QByteArray& data) {
  QByteArray local = QFile::encodeName(path);
  QByteArray pending = local + ".new";
  int fd = ::open(pending.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The mode given to open() applies only when the file is created; a leftover ".new" would keep
  // its old mode.
  bool ok = ::fchmod(fd, 0600) == 0;
  const char* p = data.constData();
  qsizetype left = data.size();
  // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n <= 0) ok = false;
    else {
      p += n;
      left -= n;
    }
  }
  // The call stands before "&& ok" here and in the next line so that it runs even after a failed
  // write; otherwise the descriptor would leak.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(pending.constData(), local.constData()) == 0;
  if (!ok) ::unlink(pending.constData());
  return ok;
}

// The key, created on first use. Empty when it cannot be read or made.
QByteArray Key(bool create) {
  QString path = KeyPath();
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    QByteArray key = file.readAll();
    // A key of the wrong size is refused, not replaced: a new key could not open the entries
    // already stored.
    if (key.size() != kKeyBytes) return QByteArray();
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return key;
  }
  // A key file that exists but cannot be opened is left alone for the same reason.
  if (!create || QFile::exists(path)) return QByteArray();
  QString dir = path.left(path.lastIndexOf('/'));
  if (!QDir().mkpath(dir)) return QByteArray();
  ::chmod(QFile::encodeName(dir).constData(), 0700);
  QByteArray key(kKeyBytes, '\0');
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), kKeyBytes / 4);
  // Exclusive creation: two processes starting at once agree on one key.
  int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Another process may have created the file first, so its key is read instead. With create false
  // the second call cannot come back here.
  if (fd < 0) return Key(false);
  bool ok = ::write(fd, key.constData(), kKeyBytes) == kKeyBytes;
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // A partial key left behind would fail the size check on every later run.
  if (!ok) {
    ::unlink(QFile::encodeName(path).constData());
    return QByteArray();
  }
  return key;
}

// Derives separate keys for encryption and for the tag from the one stored key. The use strings
// are part of the stored format: changing one makes existing entries unreadable.
QByteArray SubKey(const QByteArray& key, const char* use) {
  return QCryptographicHash::hash(QByteArray(use) + key, QCryptographicHash::Sha256);
}

// XORs the data with a key stream, so the same call encrypts and decrypts. A 40-byte secret takes
// bytes 0 to 31 from block 0 and 32 to 39 from block 1. The nonce must be new for each secret, or
// two secrets would share one stream.
QByteArray Crypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& data) {
  QByteArray out = data;
  QByteArray encKey = SubKey(key, "encrypt");
  for (qsizetype block = 0; block * 32 < out.size(); ++block) {
    QByteArray counter(4, '\0');
    // Low byte first: block 258 becomes 2, 1, 0, 0. The order is part of the stored format.
    for (int i = 0; i < 4; ++i) counter[i] = static_cast<char>((block >> (8 * i)) & 0xff);
    QByteArray stream = QCryptographicHash::hash(encKey + nonce + counter, QCryptographicHash::Sha256);
    for (qsizetype i = 0; i < 32 && block * 32 + i < out.size(); ++i) out[block * 32 + i] ^= stream[i];
  }
  return out;
}

// The id is covered too, so an entry copied under another id fails the check.
QByteArray Tag(const QByteArray& key, const QByteArray& id, const QByteArray& nonce, const QByteArray& cipher) {
  return QMessageAuthenticationCode::hash(id + ':' + nonce + ':' + cipher, SubKey(key, "authenticate"),
                                          QCryptographicHash::Sha256);
}

struct FileEntry {
  QByteArray nonce, cipher, tag;
};

std::map<std::string, FileEntry> ReadStore() {
  std::map<std::string, FileEntry> entries;
  QFile file(kStoreFileName);
  if (!file.open(QIODevice::ReadOnly)) return entries;
  for (const QByteArray& line : file.readAll().split('\n')) {
    QList<QByteArray> parts = line.trimmed().split(' ');
    // Also skips the empty piece after the final newline. If an id appears twice, the later line
    // wins.
    if (parts.size() != 4) continue;
    entries[parts[0].toStdString()] = {QByteArray::fromHex(parts[1]), QByteArray::fromHex(parts[2]),
                                       QByteArray::fromHex(parts[3])};
  }
  return entries;
}

bool WriteStore(const std::map<std::string, FileEntry>& entries) {
  QByteArray data;
  for (const auto& [id, e] : entries)
    data += QByteArray::fromStdString(id) + ' ' + e.nonce.toHex() + ' ' + e.cipher.toHex() + ' ' + e.tag.toHex() + '\n';
  return WritePrivateFile(kStoreFileName, data);
}

bool FileStore(const std::string& id, const std::string& secret) {
  QByteArray key = Key(true);
  if (key.isEmpty()) return false;
  // 16 bytes, filled as four 32-bit words.
  QByteArray nonce(16, '\0');
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), 4);
  QByteArray cipher = Crypt(key, nonce, QByteArray::fromStdString(secret));
  auto entries = ReadStore();
  entries[id] = {nonce, cipher, Tag(key, QByteArray::fromStdString(id), nonce, cipher)};
  return WriteStore(entries);
}

bool FileLookup(const std::string& id, std::string& secret) {
  auto entries = ReadStore();
  auto found = entries.find(id);
  if (found == entries.end()) return false;
  // A lookup does not create a key, since a fresh one could not open an existing entry.
  QByteArray key = Key(false);
  if (key.isEmpty()) return false;
  const FileEntry& e = found->second;
  // The tag is checked before decrypting, because Crypt itself would turn a wrong key or damaged
  // data into garbage without noticing.
  if (Tag(key, QByteArray::fromStdString(id), e.nonce, e.cipher) != e.tag) return false;
  secret = Crypt(key, e.nonce, e.cipher).toStdString();
  return true;
}

void FileForget(const std::string& id) {
  auto entries = ReadStore();
  // An unknown id erases nothing, and the file is not rewritten.
  if (entries.erase(id)) WriteStore(entries);
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

// Checks from left to right and stops at the first mismatch. A shorter string fails at its NUL, so
// nothing beyond the terminator is read.
bool IsSecretReference(const char* field) {
  if (!field || field[0] != kMarker) return false;
  if (field[1] != kKeyringLetter && field[1] != kFileLetter) return false;
  for (int i = 0; i < kIdDigits; ++i)
    if (!IsHexDigit(field[2 + i])) return false;
  return field[2 + kIdDigits] == '\0';
}

// Empty means failure or an empty secret; a caller that must tell them apart has to look at the
// secret, as ProtectSecretField does.
std::string StoreSecret(const std::string& purpose, const std::string& secret) {
  if (secret.empty()) return std::string();
  std::string id = NewId();
  // If the keyring refuses after all, the same id goes on to the file store.
  if (UseKeyring() && KeyringStore(id, purpose, secret)) return MakeReference(kKeyringLetter, id);
  if (FileStore(id, secret)) return MakeReference(kFileLetter, id);
  return std::string();
}

bool LookupSecret(const std::string& reference, std::string& secret) {
  if (!IsSecretReference(reference.c_str())) return false;
  std::string id = reference.substr(2);
  return reference[1] == kKeyringLetter ? KeyringLookup(id, secret) : FileLookup(id, secret);
}

void ForgetSecret(const std::string& reference) {
  if (!IsSecretReference(reference.c_str())) return;
  std::string id = reference.substr(2);
  if (reference[1] == kKeyringLetter) KeyringForget(id);
  else FileForget(id);
}

bool ResolveSecretField(const char* field, std::size_t width, std::string& secret) {
  // A field filled to its full width has no NUL. The bounded copy supplies the one
  // IsSecretReference needs.
  std::string text(field, strnlen(field, width));
  if (IsSecretReference(text.c_str())) return LookupSecret(text, secret);
  secret = text;
  return true;
}

// The new secret is stored before the field changes, and the old one is dropped last, so a failed
// store leaves the old reference working. An empty secret clears the field and drops the old
// secret.
bool ProtectSecretField(char* field, std::size_t width, const std::string& purpose, const std::string& secret) {
  // Strictly more than 26 bytes, to leave room for the terminating NUL.
  if (width <= kSecretReferenceLength) return false;
  std::string old(field, strnlen(field, width));
  std::string reference = StoreSecret(purpose, secret);
  if (reference.empty() && !secret.empty()) return false;
  std::memset(field, 0, width);
  std::memcpy(field, reference.data(), reference.size());
  if (IsSecretReference(old.c_str()) && old != reference) ForgetSecret(old);
  return true;
}

// Asked afresh on each call, so the answer can change when the keyring is locked or unlocked.
std::string SecretStoreKind() { return UseKeyring() ? "keyring" : "file"; }

}  // namespace platform
