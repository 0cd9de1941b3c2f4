#pragma once
#include <string>
#include <string_view>

// A reply's subject with its reply and forward markers ("Re: RE: re[3]:",
// "Fwd:", "Re^2:") folded into one "Re: ". A subject with at most one
// marker and no tab stands as it is; nothing left after the markers gives
// an empty subject. Tabs become blanks.
std::string NormalizeReplySubject(std::string_view text);

// The subject of a reply to an article with this subject: "Re: " in front,
// then normalised; empty when the source has none.
std::string ReplySubjectFor(std::string_view sourceSubject);
