/*
 * Builds an extension-to-type table from mime.types text and answers lookups from it. Load reads
 * the whole file and hands it to Parse. Parse splits the text on LF, cuts each line at its first
 * "#", takes the first blank-separated word as the type and maps every later word on that line to
 * it.
 */
#include "platform/mime_types.h"

#include "platform/ascii.h"
#include "platform/atomic_file.h"

namespace tarnbrook {

namespace {

// CR counts as a blank, so CR LF files yield words without a trailing CR; LF never reaches here
// because lines are already split on it.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The blank-separated words of one line, in order.
template <typename Visit>
void ForEachWord(std::string_view line, Visit visit) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        const std::size_t start = pos;
        while (pos < line.size() && !IsBlank(line[pos])) ++pos;
        // Skips the empty span left by trailing blanks, so "text/plain txt  " gives just two
        // words.
        if (pos > start) visit(line.substr(start, pos - start));
    }
}

}  // namespace

Result<MimeTypes> MimeTypes::Load(const std::string& path) {
    const auto text = ReadFile(path);
    if (!text) return text.Error();
    return Parse(*text);
}

MimeTypes MimeTypes::Parse(std::string_view text) {
    MimeTypes table;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        // On the last line without LF this passes text.size(), which ends the loop.
        lineStart = lineEnd + 1;

        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        std::string_view type;
        ForEachWord(line, [&](std::string_view word) {
            // The first word of a line is its type; a line holding only a type adds no entries.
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
    // Keys are stored as written, so "TXT" finds a "txt" entry only through this lower-cased
    // second try.
    if (found == types_.end()) found = types_.find(AsciiLowered(extension));
    return found == types_.end() ? std::string{} : found->second;
}

}  // namespace tarnbrook
