#pragma once
#include <string>
#include <vector>

// format=flowed text: long lines wrapped at blanks with soft line breaks (a
// trailing blank), quoted lines wrapped under their own quote marks, and
// lines that a reader would misread space-stuffed.

constexpr int kDefaultWrapColumn = 76;

struct FlowedBody {
  std::vector<std::string> lines;
  bool flowed = false;  // some line was wrapped: declare format=flowed
};

// The body lines wrapped at `column` (0: no wrapping, the lines as they are).
// Lines that cannot be broken (no blank) stay whole. Once any line is
// wrapped, trailing blanks of the other lines are dropped so that they are
// not read as soft breaks (the signature separator "-- " stays).
FlowedBody WrapFlowed(const std::vector<std::string>& lines, int column);

// The quote depth of a line (its leading ">" marks, blanks between them
// allowed) and the length of that prefix.
int QuoteDepth(const std::string& line, std::size_t& prefixLength);

// Soft-broken lines of a flowed text joined back into paragraphs, with
// space-stuffing removed (for quoting a flowed article).
std::vector<std::string> UnflowLines(const std::vector<std::string>& lines);
