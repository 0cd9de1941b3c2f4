#pragma once
#include <string>
#include <string_view>

#include "foundation/AddressScanner.h"

// A Newsgroups value: names of letters, digits, "+", "-", "_" and "."
// separated by ","; a blank only directly after a comma (it is removed).
// Every dot-separated part is non-empty and every name holds a letter. On
// kCheckRewritten, `rewritten` holds the value lower-cased without blanks;
// `groups` is the number of names.
int CheckNewsgroups(std::string_view value, std::string& rewritten, int& groups);

// A Followup-To value: "poster", or one newsgroup (a list is an error at its
// first comma).
int CheckFollowupTo(std::string_view value, std::string& rewritten);

// A header name that is not one of the known ones, at the start of a line:
// words of a letter followed by letters and digits, joined by "-", with the
// ":" right after. kCheckAccepted, or the offset of the first error.
int CheckHeaderName(std::string_view line);
