/*
 * Reads and writes the key=value settings format. ParseSettingsLines splits text into lines, drops
 * one trailing CR, and keeps only lines with "=", lower-casing the key. ParseSettingsBoolean
 * accepts the words true and false, or else a strict decimal in which any nonzero digit means
 * true. The two Format functions write the forms the parser reads back.
 */
#include "platform/settings_text.h"

#include "platform/ascii.h"

namespace tarnbrook {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number: optional sign, digits, optional fraction. Blanks around it
// are allowed, as a numeric conversion of typed text allows them.
std::optional<bool> ParseNumberAsBoolean(std::string_view text) {
    text = TrimBlanks(text);
    if (text.empty()) return std::nullopt;
    // The sign is dropped without effect: "-0" is false and "-2" is true.
    if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
    bool sawDigit = false;
    bool sawPoint = false;
    bool nonZero = false;
    for (const char c : text) {
        if (IsDigit(c)) {
            sawDigit = true;
            nonZero = nonZero || c != '0';
        } else if (c == '.' && !sawPoint) {
            sawPoint = true;
        } else {
            return std::nullopt;
        }
    }
    if (!sawDigit) return std::nullopt;
    // "0.00" is false, "0.01" is true, and " 3 " is true after trimming.
    return nonZero;
}

}  // namespace

std::vector<SettingsLine> ParseSettingsLines(std::string_view text) {
    std::vector<SettingsLine> lines;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        // A last line without LF may still carry its CR.
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto equals = line.find('=');
        // The key stops at the first "=", so "a=b=c" gives key "a" and value "b=c".
        if (equals == std::string_view::npos) continue;
        lines.push_back(
            {AsciiLowered(line.substr(0, equals)), std::string(line.substr(equals + 1))});
    }
    return lines;
}

std::optional<bool> ParseSettingsBoolean(std::string_view text) {
    // Only the numeric form is trimmed; the words go unchanged to EqualsIgnoringCase.
    if (EqualsIgnoringCase(text, "true")) return true;
    if (EqualsIgnoringCase(text, "false")) return false;
    return ParseNumberAsBoolean(text);
}

std::string_view FormatSettingsBoolean(bool value) {
    return value ? "True" : "False";
}

std::string FormatSettingsLines(const std::vector<std::pair<std::string, std::string>>& lines) {
    std::string text;
    for (const auto& [key, value] : lines) {
        text += key;
        text += '=';
        text += value;
        // The last line is ended too, so joining nothing gives "".
        text += "\r\n";
    }
    return text;
}

}  // namespace tarnbrook
