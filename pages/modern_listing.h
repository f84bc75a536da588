// The modern listing page: breadcrumb, sortable columns, readable sizes and
// ISO dates, a filter box, and download / zip links beside the entries.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "pages/listing.h"
#include "pages/modern_listing_order.h"

namespace tarnbrook {

// Bytes below 1 KiB ("512 B"), else 1024-based with one decimal ("1.5 KiB",
// "2.0 MiB", "3.1 GiB"); a value that would round to 1024.0 takes the next unit.
std::string FormatModernSize(std::uint64_t size);
// "2026-12-16 14:05" (the time as given: the server's local time).
std::string FormatModernTime(const std::tm& local);

// True for what a browser shows itself: pictures, video, audio, PDF, text.
bool IsPreviewable(std::string_view name);

// The breadcrumb of urlPath (decoded, ending in "/"): "Home" and each folder
// as links, the current folder as plain text.
std::string BuildBreadcrumb(std::string_view urlPath);
// The parent folder's path of urlPath ("/a/b/" -> "/a/"); "" at the root.
std::string ParentPath(std::string_view urlPath);

struct ModernListingOptions {
    ListingOrder order;
    bool zipLinks = true;        // "?zip" beside each folder and for this folder
    std::string_view noZipName;  // a folder row without one (the plug-ins area's)
    // The page's own address for a QR code a phone can scan from the screen;
    // empty: no code.
    std::string pageAddress;
};

// "http://HOST/path/" for a Host header that is a plain host name or address
// with an optional port; "" for anything else (no code is better than a
// code of text a visitor's browser put there).
std::string PageAddress(std::string_view host, std::string_view urlPath);

// The complete page (without headers) for a listing sorted by
// SortModernListing(options.order) and shown under urlPath.
std::string BuildModernListing(const FolderListing& listing, std::string_view urlPath,
                               const ModernListingOptions& options);

}  // namespace tarnbrook
