// Folder listing pages. Everything here is pure: the scan that fills a
// FolderListing runs elsewhere (server/folder_scan).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "pages/templates.h"

namespace tarnbrook {

struct ListingEntry {
    std::string name;  // as on disk (UTF-8 bytes)
    std::uint64_t size = 0;
    std::tm modified{};  // local time
};

// FolderEntries and FileEntries of one listing; each listing owns its own.
struct FolderListing {
    std::vector<ListingEntry> folders;
    std::vector<ListingEntry> files;
};

// Ascending, letter-case-blind on name + "|".
void SortListing(FolderListing& listing);

// "icon1".."icon23" for a file name, by its extension.
std::string_view IconForName(std::string_view name);
// Bytes outside [A-Za-z0-9./] become %XX. A blank becomes %20, not "+", so
// that download tools save a file under its own name.
std::string UrlEncodePath(std::string_view text);
// &, <, >, " and ' escaped for HTML text and attribute values.
std::string HtmlEscape(std::string_view text);
// 1234567 -> "1,234,567".
std::string FormatListingSize(std::uint64_t size);
// "02/03/2003 02:05 PM".
std::string FormatListingTime(const std::tm& local);

// The listing page's HTML (without headers) for a sorted listing shown under
// urlPath (decoded, spelt as on disk, ending in "/"). In the modern look: the
// modern page in name order, without zip links.
std::string BuildListingBody(const PreparedPages& pages, const FolderListing& listing,
                             std::string_view urlPath);
// Complete answer: WrapPage of BuildListingBody.
std::string BuildListingPage(const PreparedPages& pages, const FolderListing& listing,
                             std::string_view urlPath, std::string_view date);

}  // namespace tarnbrook
