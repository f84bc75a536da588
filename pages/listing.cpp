/*
 * Builds the classic folder listing page by filling prepared row templates whose $P$, $Name$,
 * $Size$ and $Date$ placeholders become an icon name, an escaped link, a comma-grouped size (or
 * "&lt;dir&gt;"), and a 12-hour date. CutRow splits each template once per page, so every row is
 * filled by walking its pieces instead of searching text again. Sorting is a separate step:
 * SortListing orders names letter-case-blind, and BuildListingBody writes entries in the order it
 * gets them, folders first. In the modern look, BuildListingBody hands the whole page to
 * BuildModernListing.
 */
#include "pages/listing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "pages/http_headers.h"
#include "pages/modern_listing.h"

namespace tarnbrook {

namespace {

// Lowers ASCII letters only. Bytes from 0x80 up, such as UTF-8 parts, pass unchanged, so non-ASCII
// letters of different case never compare equal.
unsigned char FoldCase(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Compares name + "|" with other + "|" byte by byte, blind to ASCII letter
// case, without building either key.
int CompareListingKeys(std::string_view name, std::string_view other) {
    const std::size_t common = std::min(name.size(), other.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char a = FoldCase(static_cast<unsigned char>(name[i]));
        const unsigned char b = FoldCase(static_cast<unsigned char>(other[i]));
        if (a != b) return a < b ? -1 : 1;
    }
    if (name.size() == other.size()) return 0;
    // The shorter key goes on with its "|", the longer with its next byte.
    const auto bar = static_cast<unsigned char>('|');
    if (name.size() < other.size()) {
        // The '|' (0x7C) ranks above every lowered letter and digit. So "ab" sorts after "abc",
        // because '|' is greater than 'c', but after "ab-" as well, because '|' is greater than
        // '-'. Only '}', '~' and bytes from 0x7F up would sort after it.
        return bar < FoldCase(static_cast<unsigned char>(other[common])) ? -1 : 1;
    }
    return FoldCase(static_cast<unsigned char>(name[common])) < bar ? -1 : 1;
}

// This is a strict weak order, as std::sort needs: identical names give false both ways. Case
// variants fall back to raw bytes, so "README" comes before "Readme" because 'E' (69) is less than
// 'e' (101).
bool ListsBefore(const ListingEntry& a, const ListingEntry& b) {
    const int order = CompareListingKeys(a.name, b.name);
    // Names that differ only in letter case keep a fixed order among themselves.
    return order != 0 ? order < 0 : a.name < b.name;
}

// Rows shorter than 24 extensions are padded with empty views, which IconForName skips.
struct IconRow {
    std::string_view icon;
    std::array<std::string_view, 24> extensions;
};

// Each row starts with its long-standing names; the names after them are
// today's types in the same role (a disc image counts as an archive).
constexpr std::array<IconRow, 20> kIconRows{{
    // audio
    {"icon2",
     {"mp3",  "mp2", "m3u", "mid", "voc",  "mod", "au",  "wav", "vox",  "flac", "ogg",  "oga",
      "opus", "m4a", "aac", "aif", "aiff", "wv",  "ape", "mka", "m3u8", "pls",  "midi", "weba"}},
    {"icon3", {"ram", "rm", "ra", "rmvb"}},
    // video
    {"icon4", {"avi", "mpa", "mpg", "mov", "wma", "asf", "mpeg", "wmv",  "mp4", "mkv",  "webm",
               "m4v", "ogv", "3gp", "3g2", "flv", "f4v", "vob",  "m2ts", "mts", "divx", "hevc"}},
    // pictures
    {"icon5",
     {"bmp",  "gif", "ico",  "jpg",  "jpeg", "pcx",  "png", "tga",  "wmf", "emf", "pic", "tif",
      "tiff", "svg", "webp", "avif", "heic", "heif", "jxl", "jfif", "raw", "cr2", "nef", "dng"}},
    {"icon6", {"htm", "html", "asp", "shtm", "xml", "css", "php", "jsp", "cfm", "xhtml", "shtml"}},
    {"icon7", {"dll", "ocx", "so", "dylib"}},
    // text
    {"icon8",
     {"txt", "ini", "log", "wri", "md",   "json", "yaml", "yml", "toml", "py",  "sh",  "c",
      "cpp", "h",   "hpp", "ts",  "conf", "cfg",  "rs",   "go",  "java", "srt", "nfo", "diff"}},
    // documents
    {"icon9", {"rtf", "doc", "wps", "docx", "odt", "epub", "pages", "tex"}},
    {"icon10", {"exe", "com", "bat", "scr", "msi", "appimage"}},
    {"icon11", {"hlp", "chm"}},
    // archives and disc images
    {"icon12",
     {"zip", "arj", "lha",  "ace", "cab",  "tar", "jar", "7z",  "zst", "xz",  "bz2", "gz",
      "tgz", "txz", "tbz2", "lz",  "lzma", "deb", "rpm", "apk", "iso", "img", "dmg", "cpio"}},
    {"icon14", {"rar"}},
    {"icon16", {"swf"}},
    {"icon17", {"pdf"}},
    // spreadsheets
    {"icon18", {"xls", "csv", "xlsx", "ods", "tsv", "numbers"}},
    {"icon19", {"mdb", "dbf", "db", "sqlite", "sqlite3", "accdb"}},
    {"icon20", {"psd", "xcf", "kra"}},
    // presentations
    {"icon21", {"ppt", "pptx", "odp", "key"}},
    {"icon22", {"dwg", "dxf"}},
    {"icon23", {"js", "vbs", "mjs", "ps1"}},
}};

// A prepared row cut at its placeholders: literal text and value slots in
// order, so that each value is put in once and never searched again.
enum class Slot { Literal, Icon, Name, Size, Date };

// The text views point into the template string given to CutRow, so the pieces must not outlive
// that string.
struct RowPiece {
    Slot slot;
    std::string_view text;  // literal pieces only
};

// Each pass takes the placeholder that starts nearest to pos. For example, "<td>$P$</td>$Name$"
// becomes Literal "<td>", Icon, Literal "</td>", Name. Unknown tokens such as "$X$" stay in the
// literal text, and an empty row gives no pieces.
std::vector<RowPiece> CutRow(std::string_view row) {
    constexpr std::array<std::pair<std::string_view, Slot>, 4> kPlaceholders{{
        {"$P$", Slot::Icon},
        {"$Name$", Slot::Name},
        {"$Size$", Slot::Size},
        {"$Date$", Slot::Date},
    }};
    std::vector<RowPiece> pieces;
    std::size_t pos = 0;
    while (pos < row.size()) {
        std::size_t nearest = std::string_view::npos;
        std::pair<std::string_view, Slot> found{};
        for (const auto& placeholder : kPlaceholders) {
            const std::size_t hit = row.find(placeholder.first, pos);
            if (hit < nearest) {
                nearest = hit;
                found = placeholder;
            }
        }
        // With no placeholder left, the rest of the row is added as one literal after the loop.
        if (nearest == std::string_view::npos) break;
        if (nearest > pos) pieces.push_back({Slot::Literal, row.substr(pos, nearest - pos)});
        pieces.push_back({found.second, {}});
        pos = nearest + found.first.size();
    }
    if (pos < row.size()) pieces.push_back({Slot::Literal, row.substr(pos)});
    return pieces;
}

// Escapes the five characters that matter in HTML text and in double- or single-quoted attributes.
// Every other byte, including UTF-8, is copied unchanged.
void AppendHtmlEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
}

// Keeps only ASCII letters, digits, '.' and '/'. Every other byte, including '-', '_' and '~',
// becomes '%' plus two uppercase hex digits, high nibble first: a blank gives "%20", and the UTF-8
// bytes C3 A9 give "%C3%A9".
void AppendUrlEncoded(std::string& out, std::string_view text) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '/';
        if (kept) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
}

enum class EntryKind { Folder, File };

// The link target is urlPath followed by the entry name, encoded together; the template decides
// where the link, icon, size and date go.
void AppendRow(std::string& out, const std::vector<RowPiece>& row, const ListingEntry& entry,
               EntryKind kind, std::string_view urlPath) {
    for (const RowPiece& piece : row) {
        switch (piece.slot) {
            case Slot::Literal:
                out += piece.text;
                break;
            case Slot::Icon:
                out +=
                    kind == EntryKind::Folder ? std::string_view("icon1") : IconForName(entry.name);
                break;
            case Slot::Name: {
                // The link is the URL path and the name, every byte of the
                // name kept (a backslash is part of a name, not a separator);
                // a folder's link ends in "/".
                std::string target;
                target.reserve(urlPath.size() + entry.name.size() + 1);
                target.append(urlPath).append(entry.name);
                out += "<a href=\"";
                AppendUrlEncoded(out, target);
                // out.back() is the last encoded byte of the target, because '/' survives encoding
                // unchanged; checking it avoids a doubled slash when the target already ends in
                // one.
                if (kind == EntryKind::Folder && out.back() != '/') out += '/';
                out += "\">";
                AppendHtmlEscaped(out, entry.name);
                out += "</a>";
                break;
            }
            case Slot::Size:
                // The folder marker is written already escaped, since it goes straight into the
                // HTML.
                out += kind == EntryKind::Folder ? std::string("&lt;dir&gt;")
                                                 : FormatListingSize(entry.size);
                break;
            case Slot::Date:
                out += FormatListingTime(entry.modified);
                break;
        }
    }
}

}  // namespace

// Folders and files are sorted in separate vectors, so the page's folders-then-files order does
// not depend on the names.
void SortListing(FolderListing& listing) {
    std::sort(listing.folders.begin(), listing.folders.end(), ListsBefore);
    std::sort(listing.files.begin(), listing.files.end(), ListsBefore);
}

// The extension is the text after the last dot, lowered. Without a dot the whole name counts, so a
// file called "zip" gets icon12, and "pack.TAR.GZ" is looked up as "gz". An empty extension or one
// missing from the table gives "icon13". The rows are searched in table order, and the first match
// wins.
std::string_view IconForName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view raw = dot == std::string_view::npos ? name : name.substr(dot + 1);
    std::string extension(raw);
    for (char& c : extension) c = static_cast<char>(FoldCase(static_cast<unsigned char>(c)));
    if (!extension.empty()) {
        for (const IconRow& row : kIconRows) {
            for (const std::string_view known : row.extensions) {
                if (!known.empty() && known == extension) return row.icon;
            }
        }
    }
    return "icon13";
}

std::string UrlEncodePath(std::string_view text) {
    std::string encoded;
    // Room for half the bytes again, because each escaped byte takes three characters.
    encoded.reserve(text.size() + text.size() / 2);
    AppendUrlEncoded(encoded, text);
    return encoded;
}

std::string HtmlEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    AppendHtmlEscaped(escaped, text);
    return escaped;
}

// A comma goes before each digit that has a multiple of three digits to its right. For "1234567"
// that puts commas before index 1 (six digits follow) and index 4 (three follow), giving
// "1,234,567"; values under 1000 get no comma.
std::string FormatListingSize(std::uint64_t size) {
    const std::string digits = std::to_string(size);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string FormatListingTime(const std::tm& local) {
    // 12-hour clock: hour 0 becomes 12 AM, 12 becomes 12 PM, and 13 becomes 1 PM.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char text[48];
    // tm_mon counts from 0 and tm_year from 1900, so both are adjusted before printing.
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d %s", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900, hour12, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
    return text;
}

std::string BuildListingBody(const PreparedPages& pages, const FolderListing& listing,
                             std::string_view urlPath) {
    // Name order is the modern default; this path (the plug-ins area) offers
    // no zip of the plug-ins' folders.
    if (pages.Look == PageLook::Modern) {
        ModernListingOptions options;
        options.zipLinks = false;
        return BuildModernListing(listing, urlPath, options);
    }
    // Each template is cut once per page and then reused for every row of its kind.
    const std::vector<RowPiece> folderRow = CutRow(pages.FolderRow);
    const std::vector<RowPiece> fileRow = CutRow(pages.FileRow);

    // Room for every row with its name written twice (link and text) plus the
    // URL path, the icon, size and date; escapes may still grow it a little.
    std::size_t estimate = pages.ListHead.size() + pages.ListFoot.size();
    const auto rowRoom = [&](const ListingEntry& entry, std::size_t rowSize) {
        return rowSize + urlPath.size() + 2 * entry.name.size() + 64;
    };
    for (const ListingEntry& entry : listing.folders)
        estimate += rowRoom(entry, pages.FolderRow.size());
    for (const ListingEntry& entry : listing.files)
        estimate += rowRoom(entry, pages.FileRow.size());

    std::string body;
    // One reservation from the estimate keeps the appends below from reallocating in the usual
    // case.
    body.reserve(estimate);
    body += pages.ListHead;
    for (const ListingEntry& entry : listing.folders) {
        AppendRow(body, folderRow, entry, EntryKind::Folder, urlPath);
    }
    for (const ListingEntry& entry : listing.files) {
        AppendRow(body, fileRow, entry, EntryKind::File, urlPath);
    }
    body += pages.ListFoot;
    return body;
}

std::string BuildListingPage(const PreparedPages& pages, const FolderListing& listing,
                             std::string_view urlPath, std::string_view date) {
    return WrapPage(BuildListingBody(pages, listing, urlPath), date);
}

}  // namespace tarnbrook
