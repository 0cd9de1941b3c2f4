#pragma once
#include <string>
#include <string_view>
#include <vector>

// A header line longer than 78 characters folded at blanks into a first
// line and continuation lines that begin with the blank. Nothing is cut: a
// run without blanks stays whole however long it is.
constexpr std::size_t kFoldColumn = 78;
std::vector<std::string> FoldHeaderLine(std::string_view line);
