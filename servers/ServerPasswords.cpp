/*
 * Swaps the two passwords of a server record between clear text in memory and secret store
 * references on disk. Loaded resolves the references and remembers them in known; Protect, given
 * the copy to be written, puts them back and stores only new or changed secrets. The references of
 * a save gather in pending until Saved makes them the data file's set or SaveFailed drops them.
 * Each save has to end in one of those two calls, or pending carries over into the next.
 */
#include "servers/ServerPasswords.h"

#include <cstring>

#include "foundation/FileIO.h"
#include "platform/SecretStore.h"
#include "servers/ServerTable.h"

namespace {

constexpr int kPasswordOffset = 128;
constexpr int kProxyPasswordOffset = 422;
constexpr int kBlock = 1024;

// A field filled to its full width has no terminating null, so the length is bounded by the width.
std::string FieldString(const char* field, std::size_t width) {
  return std::string(field, strnlen(field, width));
}

}  // namespace

bool ServerPasswords::LoadField(SERVER& record, char* field, std::size_t width, int which) {
  std::string text = FieldString(field, width);
  if (text.empty()) return false;
  Entry entry;
  bool clear = !platform::IsSecretReference(field);
  if (clear) {
    entry.secret = text;  // an older file: taken as it is, protected at the next save
  } else {
    entry.reference = text;
    entry.resolved = platform::LookupSecret(text, entry.secret);
    inFile.insert(text);
  }
  // A reference that can't be resolved appears as an empty password. Its entry in known keeps the
  // reference, so Protect can write it back while the field stays empty.
  CopyField(field, width, entry.resolved ? entry.secret : std::string());
  known[{std::uint32_t{record.Key}, which}] = std::move(entry);
  return clear;
}

bool ServerPasswords::Loaded(SERVER& record) {
  bool clear = LoadField(record, record.Password, sizeof record.Password, 0);
  // The second field must be loaded even when the first was in the clear, hence no short-circuit;
  // Protect does the same.
  clear |= LoadField(record, record.ProxyPassword, sizeof record.ProxyPassword, 1);
  return clear;
}

void ServerPasswords::BackupRefersTo(const std::string& backupPath) {
  inBackup.clear();
  if (!FileExists(backupPath)) return;
  CFileIO file;
  if (file.Open(backupPath, ReadShared)) return;
  std::int64_t size = file.GetSize();
  unsigned char block[kBlock];
  // The header block first, then one record per block.
  for (std::int64_t at = 0; at + kBlock <= size; at += kBlock) {
    if (file.Read(block, kBlock)) break;
    if (at == 0) continue;
    for (int offset : {kPasswordOffset, kProxyPasswordOffset}) {
      const char* field = reinterpret_cast<const char*>(block + offset);
      if (platform::IsSecretReference(field)) inBackup.insert(FieldString(field, 32));
    }
  }
  file.Close();
}

bool ServerPasswords::ProtectField(const SERVER& record, char* field, std::size_t width, int which) {
  std::string secret = FieldString(field, width);
  auto found = known.find({record.Key, which});
  if (found != known.end() && !found->second.reference.empty() &&
      (found->second.resolved ? found->second.secret == secret : secret.empty())) {
    // Unchanged (or a secret the store could not give us this time): keep it.
    CopyField(field, width, found->second.reference);
    pending.insert(found->second.reference);
    return true;
  }
  if (secret.empty()) {
    std::memset(field, 0, width);
    known.erase({record.Key, which});
    return true;
  }
  std::string purpose = std::string(table) + " " + FieldString(record.Name, sizeof record.Name) +
                        (which ? " proxy password" : " password");
  std::string reference = platform::StoreSecret(purpose, secret);
  // The reference must be shorter than the field to leave room for the terminating null.
  if (reference.empty() || reference.size() >= width) {
    std::memset(field, 0, width);
    return false;
  }
  CopyField(field, width, reference);
  known[{record.Key, which}] = Entry{reference, secret, true};
  pending.insert(reference);
  return true;
}

bool ServerPasswords::Protect(SERVER& disk) {
  bool ok = ProtectField(disk, disk.Password, sizeof disk.Password, 0);
  ok &= ProtectField(disk, disk.ProxyPassword, sizeof disk.ProxyPassword, 1);
  return ok;
}

// A replaced secret outlives one save. If the file held A and the new copy holds B, the first
// Saved moves A to inBackup, and the second forgets A.
void ServerPasswords::Saved() {
  // The backup that was just deleted held inBackup; keep what is still named.
  for (const auto& reference : inBackup)
    if (!inFile.count(reference) && !pending.count(reference)) platform::ForgetSecret(reference);
  inBackup = std::move(inFile);
  inFile = std::move(pending);
  pending.clear();
}

void ServerPasswords::SaveFailed() {
  for (const auto& reference : pending)
    if (!inFile.count(reference) && !inBackup.count(reference)) {
      platform::ForgetSecret(reference);
      // Entries with the forgotten reference go too; otherwise the next Protect would find the
      // secret unchanged and write a reference that no longer resolves.
      for (auto it = known.begin(); it != known.end();)
        it = it->second.reference == reference ? known.erase(it) : std::next(it);
    }
  pending.clear();
}
