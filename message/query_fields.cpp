/*
 * Splits a raw query into name and value pairs, decoding each part only after the split so that
 * typed "&" and "=" survive.
 */
#include "message/query_fields.h"

#include "platform/ascii.h"

namespace tarnbrook {

// The result is never longer than the input, so reserving text.size() covers it.
std::string DecodeFormText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
                   HexDigitValue(text[i + 2]) >= 0) {
            // Example: "%41" gives the byte 4 x 16 + 1 = 65, "A", and i then skips past both
            // digits.
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<QueryField> SplitQueryFields(std::string_view query) {
    std::vector<QueryField> fields;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (field.empty()) continue;
        // Only the first "=" splits, so "msg=a=b" gives the value "a=b".
        const auto eq = field.find('=');
        if (eq == std::string_view::npos) {
            fields.push_back({DecodeFormText(field), {}});
        } else {
            fields.push_back(
                {DecodeFormText(field.substr(0, eq)), DecodeFormText(field.substr(eq + 1))});
        }
    }
    return fields;
}

}  // namespace tarnbrook
