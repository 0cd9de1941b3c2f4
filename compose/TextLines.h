#pragma once
#include <string>
#include <string_view>
#include <vector>

// A text as its lines: split at LF, a CR before it dropped; a last line
// without a line break counts, a final line break adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);
// The lines back as a text, each ended by LF.
std::string JoinLines(const std::vector<std::string>& lines);
