#pragma once
#include <cstddef>
#include <string>

namespace platform {

// Passwords never go into the table files. A record's password field holds a
// reference instead: a marker byte (0x01), the store's letter and 24
// hexadecimal digits, 26 characters in all, so it fits any 32-byte field.
//
// Where the secret lives:
//  - the desktop keyring (Secret Service) when one is running and its default
//    collection is unlocked; nothing here ever prompts, so a headless run
//    never waits for a password dialog;
//  - otherwise the program's own store: SECRETS.DAT in the data directory (the
//    working directory), mode 0600, each secret encrypted and authenticated
//    with a 32-byte key kept in $XDG_CONFIG_HOME/quorvel/secret.key (0600).
//    Copies of the data directory (backups, a directory handed to someone
//    else) therefore hold no readable password; anyone who can read the
//    user's own files (the user, root) can still recover them.
// QUORVEL_SECRET_STORE=file forces the program's own store.

constexpr std::size_t kSecretReferenceLength = 26;

// Stores the secret and returns its reference; an empty secret gives an empty
// reference (nothing stored). Empty on failure.
std::string StoreSecret(const std::string& purpose, const std::string& secret);

// The secret a reference names; false when the reference is unknown or its
// store cannot be reached.
bool LookupSecret(const std::string& reference, std::string& secret);

// Whether a NUL-terminated record field holds a reference (rather than a
// password found in the clear in an older file, or nothing).
bool IsSecretReference(const char* field);

// Drops the secret a reference names (no effect for unknown references).
void ForgetSecret(const std::string& reference);

// Reads a password field: a reference is looked up, anything else is the
// plain text of an older file. False only when a reference cannot be resolved.
bool ResolveSecretField(const char* field, std::size_t width, std::string& secret);

// Writes a secret into a password field as a reference, dropping the secret
// the field referred to before. Returns false (field unchanged) when the
// secret could not be stored.
bool ProtectSecretField(char* field, std::size_t width, const std::string& purpose,
                        const std::string& secret);

// "keyring" or "file": where StoreSecret puts a new secret now.
std::string SecretStoreKind();

}  // namespace platform
