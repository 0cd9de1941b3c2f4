#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// ROT-13 of the reading view and of Save: the letters A-Z and a-z move 13
// places round the alphabet; every other byte, including those of 128 and
// above (the bytes of UTF-8 characters), stays as it is. Twice is nothing.
void Rot13(std::string& text, std::size_t from = 0, std::size_t to = std::string::npos);

// Where the body of an article text begins: after the first empty line
// (CR LF or LF), or the end when there is none.
std::size_t BodyStart(std::string_view text);

// Lines above which ROT-13 of a whole article asks first.
constexpr int kRot13QuietLines = 512;
int CountLines(std::string_view text);
