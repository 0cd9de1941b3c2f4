#pragma once
#include <string_view>

// Texts that end up inside NNTP commands (server names, log-ins, group
// names) must not carry control characters; a group name has no blanks.
bool HasControlCharacter(std::string_view text);
bool IsUsableGroupName(std::string_view name);
