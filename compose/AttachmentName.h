#pragma once
#include <string>
#include <string_view>

// The short name an attachment goes out under: the last part of the path,
// at most 8 characters up to its first ".", a ".", and at most 3
// characters of what follows up to the next "." ("My Report.final.doc"
// gives "My Repor.fin", "README" gives "README.").
std::string MakeShortName(std::string_view path);

// The last part of a path (after "/", "\" or ":").
std::string_view BaseName(std::string_view path);

// The subject suffix of an attachment: " - NAME (1/1)" after a subject,
// "NAME (1/1)" alone. Adding to a header block finds its first
// "Subject:" line; removing takes the suffix back off. The text is the
// editor's (LF line ends); the return is the change of length at the
// Subject line, which lies before `*at` when given.
int AddSubjectSuffix(std::string& text, int headerLines, std::string_view shortName, std::size_t* at = nullptr);
int RemoveSubjectSuffix(std::string& text, int headerLines, std::string_view shortName, std::size_t* at = nullptr);
