#include "platform/mime_types.h"

#include <fstream>
#include <iterator>

namespace tarnbrook {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The blank-separated words of one line, in order.
template <typename Visit>
void ForEachWord(std::string_view line, Visit visit) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        const std::size_t start = pos;
        while (pos < line.size() && !IsBlank(line[pos])) ++pos;
        if (pos > start) visit(line.substr(start, pos - start));
    }
}

}  // namespace

MimeTypes MimeTypes::LoadSystem(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return MimeTypes{};
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return Parse(text);
}

MimeTypes MimeTypes::Parse(std::string_view text) {
    MimeTypes table;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        std::string_view type;
        ForEachWord(line, [&](std::string_view word) {
            if (type.empty()) {
                type = word;
                return;
            }
            // The system file names some extensions twice; the first, more
            // common registration is the one kept.
            table.types_.emplace(std::string(word), std::string(type));
        });
    }
    return table;
}

std::string MimeTypes::Lookup(std::string_view extension) const {
    if (extension.empty()) return {};
    auto found = types_.find(std::string(extension));
    if (found == types_.end()) found = types_.find(LowerAscii(extension));
    return found == types_.end() ? std::string{} : found->second;
}

}  // namespace tarnbrook
