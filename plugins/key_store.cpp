/*
 * Edits the per-user key store as text and writes it back. SaveRegistryText reads the current file
 * (an empty text when there is none) and has SetKeyStoreValue replace or insert one name=value
 * line inside its section. The whole result then replaces the file at once.
 */
#include "plugins/key_store.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/atomic_file.h"

namespace tarnbrook {
namespace {

std::string EscapeValue(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else if (c == '%')
            out += "%25";
        else
            out += c;
    }
    return out;
}

// Splits on LF and drops one trailing CR from each line, so CRLF files read the same. A final LF
// adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::string SetKeyStoreValue(std::string_view storeText, std::string_view keyPath,
                             std::string_view name, std::string_view value) {
    const std::string section = "[" + std::string(keyPath) + "]";
    const std::string newLine = std::string(name) + "=" + EscapeValue(value);
    std::string out;
    bool inSection = false, sectionSeen = false, written = false;
    for (std::string_view line : Lines(storeText)) {
        if (line.starts_with('[')) {
            // The target section ends without a line for the name, so the value goes at its end,
            // before the next header.
            if (inSection && !written) {
                out += newLine + "\n";
                written = true;
            }
            inSection = line == section;
            sectionSeen = sectionSeen || inSection;
        } else if (inSection && line.starts_with(std::string(name) + "=")) {
            // Only the first name= line in the section is replaced by the new value; any later
            // duplicate is dropped by the continue.
            if (!written) out += newLine + "\n";
            written = true;
            continue;
        }
        out += std::string(line) + "\n";
    }
    if (!written) {
        // A section that was seen but had no match can only be the last one in the file, so
        // appending the line still puts it inside that section.
        if (!sectionSeen) out += section + "\n";
        out += newLine + "\n";
    }
    return out;
}

std::string KeyStorePath() {
    std::string base;
    // XDG_CONFIG_HOME counts only when it is an absolute path; an empty or relative value falls
    // back to HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    return base + "/tarnbrook/registry";
}

bool SaveRegistryText(std::string_view name, std::string_view text) {
    const std::string path = KeyStorePath();
    if (path.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string current = ReadFile(path).ValueOr("");
    return ReplaceFileAtomically(path, SetKeyStoreValue(current, kProductKey, name, text))
        .HasValue();
}

}  // namespace tarnbrook
