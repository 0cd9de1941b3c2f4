#pragma once
#include <string>
#include <string_view>

// A Message-ID value: "<", an address token under message-id rules, ">"
// and nothing after. kCheckAccepted, or the first error's offset (0 when it
// does not begin with "<").
int CheckMessageId(std::string_view value);

// A References value cleaned and shortened: only valid ids are kept,
// separated by one blank; a value longer than 997 characters loses ids from
// the second on, oldest first, the gap marked by three blanks, keeping the
// first id and at least the four latest. Empty when no id is valid.
constexpr std::size_t kReferencesLimit = 997;
std::string TrimReferences(std::string_view value);

// The References of a follow-up: the source article's References (from
// its first "<") and its Message-ID, trimmed.
std::string FollowupReferences(std::string_view sourceReferences, std::string_view sourceMessageId);
