#include "platform/settings_text.h"

namespace tarnbrook {
namespace {

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (AsciiLower(text[i]) != AsciiLower(word[i])) return false;
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number: optional sign, digits, optional fraction. Blanks around it
// are allowed, as a numeric conversion of typed text allows them.
std::optional<bool> ParseNumberAsBoolean(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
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
        if (equals == std::string_view::npos) continue;
        SettingsLine entry{std::string(line.substr(0, equals)),
                           std::string(line.substr(equals + 1))};
        for (char& c : entry.key) c = AsciiLower(c);
        lines.push_back(std::move(entry));
    }
    return lines;
}

std::optional<bool> ParseSettingsBoolean(std::string_view text) {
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
        text += "\r\n";
    }
    return text;
}

}  // namespace tarnbrook
