// The settings files of all three programs: lines of key "=" value, CR LF.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnbrook {

struct SettingsLine {
    std::string key;    // text before the first "=", lower-cased, not trimmed
    std::string value;  // everything after the first "=", untrimmed
};

// Lines with a "=" in file order; lines without one are left out. Lines may
// end in CR LF or LF.
std::vector<SettingsLine> ParseSettingsLines(std::string_view text);

// "True"/"False" in any case, or a decimal number (0 is false); nothing for
// any other text.
std::optional<bool> ParseSettingsBoolean(std::string_view text);
// Booleans are written "True" and "False".
std::string_view FormatSettingsBoolean(bool value);

// key=value lines joined with CR LF, each line ended.
std::string FormatSettingsLines(const std::vector<std::pair<std::string, std::string>>& lines);

}  // namespace tarnbrook
