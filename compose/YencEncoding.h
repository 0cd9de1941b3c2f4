#pragma once
#include <cstddef>
#include <string>

// yEnc (version 1.3) data lines: every byte plus 42, NUL, LF, CR and "="
// escaped, and a tab or blank at either end of a line and a "." at its
// start escaped too. Lines of `lineLength` characters (an escape at the end
// may add one), each ended by CR LF, appended to out.
constexpr int kYencLineLength = 128;
void YencEncodeLines(const unsigned char* data, std::size_t length, int lineLength, std::string& out);
