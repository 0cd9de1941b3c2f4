#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A new article's Message-ID: "<" time "$" sum "@" domain ">", the time and
// the sum written in base-64 digits, least significant first. The sum adds
// the byte values of the user's identity texts, the file number and the
// group number.
std::string MakeMessageId(std::uint32_t time, const std::vector<std::string_view>& identity, long fileNumber,
                          std::int32_t groupNumber, std::string_view domain);

// The domain part of a Message-ID from a server's name: without a ":port"
// (a colon in an id's domain is refused by servers) and without blanks;
// an IPv6 literal stays in brackets. Empty when nothing usable is left.
std::string MessageIdDomain(std::string_view serverName);
