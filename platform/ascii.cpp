/*
 * Case-insensitive comparison and search built on AsciiLower, which folds one byte at a time, so
 * the results are only byte-for-byte ASCII case folding.
 */
#include "platform/ascii.h"

#include <algorithm>

namespace tarnbrook {

std::string AsciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Equal lengths plus a matching prefix of that full length means the texts are equal.
    return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
    }
    return true;
}

std::size_t FindIgnoringCase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return std::string_view::npos;
    // Tries each start offset in turn. An empty needle matches at offset 0.
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (StartsWithIgnoringCase(text.substr(i), needle)) return i;
    }
    return std::string_view::npos;
}

bool LessIgnoringCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The unsigned casts make bytes from 0x80 up, such as UTF-8 sequences, sort after every
        // ASCII byte.
        return static_cast<unsigned char>(AsciiLower(x)) <
               static_cast<unsigned char>(AsciiLower(y));
    });
}

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // An empty text, or one of only blanks and tabs, gives an empty view.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace tarnbrook
