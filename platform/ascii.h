// ASCII text helpers: letter case folding and trimming. Only A-Z and a-z
// change case; every other byte (UTF-8 included) stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace tarnbrook {

constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string AsciiLowered(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
// The offset of the first occurrence of needle in text, or npos.
std::size_t FindIgnoringCase(std::string_view text, std::string_view needle);
// Orders as if both texts were lower-cased (bytes compared unsigned).
bool LessIgnoringCase(std::string_view a, std::string_view b);

// The value of a hexadecimal digit, or -1.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text without leading and trailing blanks and tabs.
std::string_view TrimBlanks(std::string_view text);

}  // namespace tarnbrook
