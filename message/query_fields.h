// The fields of a form's query as a browser sends it: split at "&", then at
// the first "=", and only then decoded, so that "&", "=", "+" and "%" typed
// into a field arrive whole. Pure text, no I/O.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {

// "+" is a blank and %XX the byte XX (either letter case); a "%" without two
// hex digits after it stays as it is.
std::string DecodeFormText(std::string_view text);

struct QueryField {
    std::string name;
    std::string value;  // "" for a field without "="

    bool operator==(const QueryField&) const = default;
};

// Every field of the query in order, empty ones ("a&&b") left out.
std::vector<QueryField> SplitQueryFields(std::string_view query);

}  // namespace tarnbrook
