#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The address scanners of the header checks. Every check returns one of the
// three results below, or the offset (0 or more) of the first error within
// the value. They only read the text they are given.
constexpr int kCheckAccepted = -1;   // accepted as typed
constexpr int kCheckEmpty = -2;      // nothing but blanks: the header goes
constexpr int kCheckRewritten = -3;  // accepted in a normalised form

// Address rules: each segment (the parts between ".", "%", "!" and "@")
// needs a letter or digit, and the last label of a domain may not be all
// digits (user@163.com passes, user@example.123 does not). Message-id
// rules: a segment needs a letter, digit, "+" or "/".
enum class TokenRules { Address, MessageId };

struct AddressToken {
  std::size_t end = 0;         // where the token stops: its length
  int result = kCheckAccepted; // kCheckAccepted or the error's offset
};

// One address token at the start of `text`: local part and domain
// ("user@host.example", "user@1.2.3.4", "user@[1.2.3.4]") or a bang path
// ("host!user"). It stops at a blank or one of ( ) < > , ; : [ ] \ ".
// A control character is an error where it stands.
AddressToken ScanAddressToken(std::string_view text, TokenRules rules);

// `text` is exactly one address token under address rules: nothing before
// or after it, not even a blank (what an SMTP envelope can carry).
bool IsBareAddress(std::string_view text);

// One mailbox: an address token, optionally followed by a comment
// "(...)"; or a phrase and the address in "<" and ">". Blanks may follow.
// kCheckAccepted, kCheckEmpty or an error offset.
int CheckAddress(std::string_view value);

// A comma-separated list of mailboxes. `bare` receives the addresses alone
// joined by ", " (commas inside quoted names and comments do not split;
// empty entries are dropped). kCheckRewritten when that differs from the
// typed value, kCheckAccepted when it is the same, kCheckEmpty when there
// is no address, else the first error's offset (and `bare` is undefined).
int CheckAddressList(std::string_view value, std::string& bare);
