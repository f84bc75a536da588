// Conditional requests: whether a visitor's copy is still current (304 Not
// Modified) and whether a Range may be honoured (If-Range). Pure text and
// arithmetic; the responders supply the resource's validators.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "server/request_text.h"

namespace tarnbrook {

// What the server can say about the version of a resource it is about to send.
struct Validators {
    std::string etag;  // quoted, W/ for a weak one; "" when there is none
    // Whole seconds of the Last-Modified header; only given when that date
    // tells versions apart (see StrongModifiedTime).
    std::optional<std::time_t> lastModified;
};

enum class ConditionalOutcome {
    Full,         // answer as asked (a Range, if any, is honoured)
    NotModified,  // 304: the visitor's copy is current
    IgnoreRange,  // the whole current resource with 200: the Range named another version
};

// RFC 9110's order: If-None-Match, else If-Modified-Since, decide 304 (GET
// and HEAD only); then If-Range decides whether a Range stands.
ConditionalOutcome DecideConditional(std::string_view method, const RequestConditions& conditions,
                                     const Validators& validators, bool hasRange);

// IMF-fixdate (a one-digit day too, as FormatHttpDate writes it), the obsolete
// RFC 850 form and asctime's form; nothing for anything else.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

// True when the If-None-Match list holds "*" or a tag equal to etag, W/ aside.
bool NoneMatchListMatches(std::string_view list, std::string_view etag);

// A modification time is only a safe validator once its second has passed:
// a second write within the same second would carry the same date.
std::optional<std::time_t> StrongModifiedTime(std::time_t modified, std::time_t now);

// Strong tag of a file version: "<inode hex>-<size hex>-<mtime ns hex>".
std::string FileTag(std::uint64_t inode, std::uint64_t size, std::int64_t modifiedNanoseconds);
// Strong tag derived from the bytes themselves.
std::string ContentTag(std::string_view bytes);
// Tag of a kept listing page: the pages' stamp (new for every set of prepared
// pages), the folder's generation in the listing cache and the place shown.
std::string ListingTag(std::uint64_t pagesStamp, std::uint64_t generation, std::string_view folder,
                       std::string_view urlPath);

}  // namespace tarnbrook
