/*
 * Finds the boundary in a form upload's Content-Type and splits the body into its parts while the
 * body is still arriving. Feed appends each arrival to pending_ and then runs Step until Step
 * needs more bytes or the status leaves NeedMore. Step moves stage_ from Preamble past the first
 * delimiter to AfterDelimiter, then to Headers, then to Body, and back to AfterDelimiter at each
 * later delimiter. For each part, Events hears PartBegins, then PartData any number of times, then
 * PartEnds; preamble bytes are dropped. While a body streams, pending_ keeps only a delimiter's
 * length less one byte between arrivals.
 */
#include "server/uploads/multipart_reader.h"

#include "platform/ascii.h"
#include "server/request_text.h"

namespace tarnbrook {
namespace {

// A part's header lines are few and short; more is no browser's form.
constexpr std::size_t kLongestPartHeaders = 8192;
// RFC 2046 allows boundaries of 1 to 70 characters.
constexpr std::size_t kLongestBoundary = 70;

// These are the characters RFC 2046 allows in a boundary, space included; MultipartBoundary
// refuses a trailing space separately.
bool BoundaryCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

// The value of `name=` among "; "-separated parameters: a token or a quoted
// string (in which a backslash before a quote stands for the quote).
std::optional<std::string> Parameter(std::string_view text, std::string_view name) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Every parameter must follow a semicolon, so the text before the first one (the media
        // type, or "form-data") is never read as a parameter; when no further semicolon is found,
        // the search ends.
        const std::size_t semicolon = text.find(';', at);
        if (semicolon == std::string_view::npos) return std::nullopt;
        at = semicolon + 1;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        const std::size_t equals = text.find('=', at);
        if (equals == std::string_view::npos) return std::nullopt;
        // Names match with blanks trimmed and without regard to case, so "Name =x" matches name.
        const bool wanted = EqualsIgnoringCase(TrimBlanks(text.substr(at, equals - at)), name);
        std::size_t valueAt = equals + 1;
        std::string value;
        // A quoted value may hold semicolons and equals signs, and they stay part of the value.
        if (valueAt < text.size() && text[valueAt] == '"') {
            ++valueAt;
            while (valueAt < text.size() && text[valueAt] != '"') {
                // Only an escaped quote: browsers send a Windows path's
                // backslashes as they are.
                if (text[valueAt] == '\\' && valueAt + 1 < text.size() && text[valueAt + 1] == '"')
                    ++valueAt;
                // Example: "C:\dir\a.txt" keeps its backslashes, while "say \"hi\"" yields say
                // "hi".
                value += text[valueAt++];
            }
            // A value whose closing quote never comes ends the search with nothing.
            if (valueAt >= text.size()) return std::nullopt;  // unclosed quote
            ++valueAt;
        } else {
            // A token runs to the next semicolon or to the end, with its blanks trimmed.
            const std::size_t end = std::min(text.find(';', valueAt), text.size());
            value = TrimBlanks(text.substr(valueAt, end - valueAt));
            valueAt = end;
        }
        // Values that are not wanted are still parsed in full, so that at lands after them even
        // when a quoted value holds a semicolon.
        if (wanted) return value;
        at = valueAt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> MultipartBoundary(std::string_view contentType) {
    const std::size_t semicolon = contentType.find(';');
    // The type must be multipart/form-data in any letter case; with no semicolon, substr takes the
    // whole text, and Parameter then finds no boundary.
    if (!EqualsIgnoringCase(TrimBlanks(contentType.substr(0, semicolon)), "multipart/form-data")) {
        return std::nullopt;
    }
    auto boundary = Parameter(contentType, "boundary");
    // A boundary that is empty, longer than 70 characters or ends in a space is refused.
    if (!boundary || boundary->empty() || boundary->size() > kLongestBoundary ||
        boundary->back() == ' ') {
        return std::nullopt;
    }
    for (const char c : *boundary) {
        if (!BoundaryCharacter(c)) return std::nullopt;
    }
    return boundary;
}

// Example: boundary "xyz" gives the delimiter "\r\n--xyz".
MultipartReader::MultipartReader(std::string_view boundary)
    : delimiter_("\r\n--" + std::string(boundary)),
      // The first delimiter may open the body without a line break before it.
      pending_("\r\n") {}

MultipartReader::Status MultipartReader::Feed(std::string_view bytes, Events& events) {
    // Once the status is Done or Malformed, new bytes are not even stored.
    if (status_ != Status::NeedMore) return status_;
    pending_.append(bytes);
    while (status_ == Status::NeedMore && Step(events)) {
    }
    return status_;
}

bool MultipartReader::Step(Events& events) {
    switch (stage_) {
        case Stage::Preamble:
        case Stage::Body: {
            const std::size_t found = pending_.find(delimiter_);
            const bool body = stage_ == Stage::Body;
            // Example: boundary "ab" gives a six-byte delimiter, so the last five bytes are held
            // back, because "\r\n--a" may end this arrival and "b" may begin the next. The rest is
            // dropped in the preamble and handed on in a body.
            if (found == std::string::npos) {
                // Keep what could be the start of a delimiter cut by the arrival.
                const std::size_t keep = std::min(pending_.size(), delimiter_.size() - 1);
                const std::size_t done = pending_.size() - keep;
                if (body && done > 0) events.PartData(std::string_view(pending_).substr(0, done));
                pending_.erase(0, done);
                return false;
            }
            if (body) {
                if (found > 0) events.PartData(std::string_view(pending_).substr(0, found));
                events.PartEnds();
            }
            // The delimiter itself is consumed; the bytes after it decide between another part and
            // the end.
            pending_.erase(0, found + delimiter_.size());
            stage_ = Stage::AfterDelimiter;
            return true;
        }
        case Stage::AfterDelimiter: {
            // Two bytes are needed to tell "--" apart from the start of a line break.
            if (pending_.size() < 2) return false;
            if (pending_.starts_with("--")) {
                status_ = Status::Done;  // the epilogue after the last delimiter is ignored
                pending_.clear();
                return false;
            }
            // Blanks may pad the delimiter's line.
            const std::size_t text = pending_.find_first_not_of(" \t");
            // Only blanks so far: the line break may still come.
            if (text == std::string::npos) return false;
            if (pending_.size() - text < 2) return false;
            // Anything other than CR LF after the blanks, such as "x" right after a delimiter,
            // makes the body malformed.
            if (pending_.compare(text, 2, "\r\n") != 0) {
                status_ = Status::Malformed;
                return false;
            }
            pending_.erase(0, text + 2);
            stage_ = Stage::Headers;
            return true;
        }
        case Stage::Headers: {
            // A part with no header lines starts straight with CR LF; otherwise its headers end at
            // the first empty line.
            const std::size_t end = pending_.starts_with("\r\n") ? 0 : pending_.find("\r\n\r\n");
            if (end == std::string::npos) {
                // Headers still unfinished after more than kLongestPartHeaders bytes end the
                // reading as malformed.
                if (pending_.size() > kLongestPartHeaders) status_ = Status::Malformed;
                return false;
            }
            const std::size_t blockEnd = end == 0 ? 2 : end + 4;
            // HeaderValue reads header lines after a first line: give it one.
            const std::string block = "part\r\n" + pending_.substr(0, blockEnd);
            pending_.erase(0, blockEnd);
            const auto disposition = HeaderValue(block, "Content-Disposition");
            MultipartPart part;
            if (disposition) {
                // A missing name becomes empty, while filename stays absent for a plain field;
                // that absence is what tells files apart from fields.
                part.name = Parameter(*disposition, "name").value_or("");
                part.fileName = Parameter(*disposition, "filename");
            }
            events.PartBegins(part);
            stage_ = Stage::Body;
            return true;
        }
    }
    return false;
}

}  // namespace tarnbrook
