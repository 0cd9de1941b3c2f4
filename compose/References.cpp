/*
 * Checks single Message-IDs and builds a follow-up's list of them. FollowupReferences joins the
 * source's list and its own id into one text and hands it to TrimReferences, which cuts out the
 * bracketed pieces, keeps those CheckMessageId accepts and drops some from the middle when the
 * list is too long. The kept ids are views into the input.
 */
#include "compose/References.h"

#include <vector>

#include "foundation/AddressScanner.h"

int CheckMessageId(std::string_view value) {
  if (value.empty() || value[0] != '<') return 0;
  const AddressToken token = ScanAddressToken(value.substr(1), TokenRules::MessageId);
  if (token.result >= 0) return token.result + 1;
  // Offsets count from the "<" in front: in "<a@b>" the token ends at 3, so close is 4 and must be
  // the last index.
  const std::size_t close = 1 + token.end;
  if (close >= value.size() || value[close] != '>') return static_cast<int>(close);
  if (close + 1 != value.size()) return static_cast<int>(close + 1);
  return kCheckAccepted;
}

std::string TrimReferences(std::string_view value) {
  std::vector<std::string_view> ids;
  for (std::size_t at = value.find('<'); at != std::string_view::npos;) {
    const std::size_t close = value.find('>', at);
    const std::size_t next = value.find('<', at + 1);
    // Of "<a <b@c>" only "<b@c>" is taken, as the first "<" meets another before a ">".
    if (close != std::string_view::npos && (next == std::string_view::npos || close < next)) {
      const std::string_view id = value.substr(at, close + 1 - at);
      if (CheckMessageId(id) == kCheckAccepted) ids.push_back(id);
    }
    at = next;
  }
  std::size_t length = 0;
  for (auto id : ids) length += id.size() + 1;
  if (length) --length;
  std::size_t dropFrom = 1, dropTo = 1;  // ids [dropFrom, dropTo) are left out
  constexpr std::size_t kKeepLatest = 4;
  if (length > kReferencesLimit) {
    // The gap's three blanks replace one separator.
    length += 2;
    // Six ids allow one drop at most, so a result may stay over the limit.
    while (length > kReferencesLimit && ids.size() - dropTo > kKeepLatest) {
      length -= ids[dropTo].size() + 1;
      ++dropTo;
    }
  }
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i >= dropFrom && i < dropTo) continue;
    if (!out.empty()) out += (i == dropTo && dropTo > dropFrom) ? "   " : " ";
    out += ids[i];
  }
  return out;
}

std::string FollowupReferences(std::string_view sourceReferences, std::string_view sourceMessageId) {
  std::string input;
  const std::size_t first = sourceReferences.find('<');
  if (first != std::string_view::npos) input.assign(sourceReferences.substr(first));
  input += ' ';
  input += sourceMessageId;
  return TrimReferences(input);
}
