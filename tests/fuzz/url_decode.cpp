// Names travel through listing links: percent-encoded into the page, decoded
// by the reader. Every name must come back as it was, and escaped text must
// never open a tag or close an attribute.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pages/listing.h"
#include "server/request_text.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace tarnbrook;
using fuzz::Require;

// Lower-case hex is rejected, so UrlEncodePath must write escapes such as "%3A", never "%3a".
bool IsUpperHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The only bytes UrlEncodePath may leave as they are; a space, for example, must become an escape.
bool IsPlainPathByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '/';
}

void CheckEncoding(std::string_view name) {
    const std::string encoded = UrlEncodePath(name);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            // i + 2 < size makes sure both hex digits exist; i += 2 then skips them so the loop
            // resumes after the escape.
            Require(i + 2 < encoded.size() && IsUpperHexDigit(encoded[i + 1]) &&
                        IsUpperHexDigit(encoded[i + 2]),
                    "an escape is % and two upper-case hex digits", encoded);
            i += 2;
        } else {
            Require(IsPlainPathByte(encoded[i]), "only [A-Za-z0-9./] stay unescaped", encoded);
        }
    }
    // Encoding then decoding must give back any bytes exactly, including zero bytes and a literal
    // "%".
    Require(UrlDecode(encoded) == name, "a listing link decodes to its name", name);
}

// The text the five entities stand for; nothing when an "&" starts none.
std::optional<std::string> Unescape(std::string_view html) {
    // Each entity is tried at the current "&"; the first match appends its character and moves the
    // index past the whole entity.
    constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string text;
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] != '&') {
            text += html[i++];
            continue;
        }
        bool known = false;
        for (const auto& [entity, c] : kEntities) {
            if (html.substr(i).starts_with(entity)) {
                text += c;
                i += entity.size();
                known = true;
                break;
            }
        }
        // An "&" that starts none of the five entities makes the whole result empty, so a raw "&"
        // left by HtmlEscape fails the read-back check.
        if (!known) return std::nullopt;
    }
    return text;
}

void CheckHtmlEscape(std::string_view text) {
    const std::string escaped = HtmlEscape(text);
    // A raw "&" is not in this list; Unescape catches it instead by returning nothing.
    Require(escaped.find_first_of("<>\"'") == std::string::npos,
            "escaped text holds no raw < > \" '", escaped);
    Require(Unescape(escaped) == text, "escaped text reads back as the text", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    // Checked on the raw input rather than on an encoded form, so stray "%" signs and malformed
    // pairs are exercised too.
    Require(UrlDecode(text).size() <= text.size(), "decoding never lengthens a text", text);
    CheckEncoding(text);
    CheckHtmlEscape(text);
    return 0;
}
