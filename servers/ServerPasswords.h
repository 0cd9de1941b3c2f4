#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

struct SERVER;

// Keeps the two passwords of server records out of the table files: in
// memory the fields hold the passwords, in the file references into the
// secret store. Secrets are dropped once neither the data file nor its
// backup refers to them.
class ServerPasswords {
public:
  explicit ServerPasswords(const char* table) : table(table) {}

  // A record just read from the file: references are replaced by their
  // secrets. Returns true when a password was found in the clear (the
  // table should then be saved to protect it).
  bool Loaded(SERVER& record);
  // The references a backup file holds (read at load so they are kept).
  void BackupRefersTo(const std::string& backupPath);
  // The copy of a record to write: passwords become references. False when
  // a secret could not be stored (its field is then written empty).
  bool Protect(SERVER& diskCopy);
  // After the file was written: the old data file is now the backup.
  void Saved();
  // After a save failed: forgets the references of the copies not written.
  void SaveFailed();

private:
  struct Entry {
    std::string reference;
    std::string secret;
    bool resolved = true;
  };
  using Slot = std::pair<std::uint32_t, int>;  // key, field (0 password, 1 proxy)
  bool LoadField(SERVER& record, char* field, std::size_t width, int which);
  bool ProtectField(const SERVER& record, char* field, std::size_t width, int which);

  const char* table;
  std::map<Slot, Entry> known;
  std::set<std::string> inFile;    // references the data file holds
  std::set<std::string> inBackup;  // references the backup holds
  std::set<std::string> pending;   // references of the save in progress
};
