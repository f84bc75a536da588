/*
 * Builds the modern folder listing page: a head from ModernPageHead, a breadcrumb of the path, a
 * filter box, a table with sortable column headers, a parent-folder row, one row per folder and
 * then per file, and an optional QR code. Names are HTML-escaped and paths percent-encoded with
 * the listing.cpp helpers before they are written. Folder rows can carry a "?zip" link and
 * previewable files a "?download" link, each appended to the entry's encoded URL. Sizes are shown
 * in binary units with the exact byte count as a tooltip, and times as year-month-day on a 24-hour
 * clock.
 */
#include "pages/modern_listing.h"

#include <array>
#include <cstdio>

#include "pages/modern_look.h"
#include "pages/qr_code.h"
#include "platform/ascii.h"

namespace tarnbrook {

namespace {

// Unlike IconForName, a name without a dot gets an empty extension here rather than the whole
// name.
std::string ExtensionOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return AsciiLowered(name.substr(dot + 1));
}

void AppendSortHeader(std::string& out, std::string_view label, std::string_view cssClass,
                      ListingOrder::Key key, ListingOrder current) {
    // A Name column sorted ascending links to Name descending, and descending links back to
    // ascending. The Size header shown while sorting by Name links to Size ascending.
    const bool sorted = current.key == key;
    // The current column's link turns its order round; another starts ascending.
    const ListingOrder next{key, sorted && !current.descending};
    out += "<th class=\"";
    out += cssClass;
    if (sorted) {
        out += current.descending ? " sorted\" aria-sort=\"descending\""
                                  : " sorted\" aria-sort=\"ascending\"";
    } else {
        out += '"';
    }
    out += "><a href=\"";
    // The query string is escaped because it is placed inside a double-quoted attribute.
    out += HtmlEscape(ListingOrderQuery(next));
    out += "\">";
    out += label;
    if (sorted) out += current.descending ? " &#9660;" : " &#9650;";
    out += "</a></th>";
}

void AppendEntry(std::string& out, const ListingEntry& entry, bool folder, std::string_view urlPath,
                 const ModernListingOptions& options) {
    // The path and name are encoded together; '/' is kept, so the folders in urlPath stay
    // separate.
    std::string target = UrlEncodePath(std::string(urlPath) + entry.name);
    if (folder && !target.ends_with('/')) target += '/';
    const std::string name = HtmlEscape(entry.name);
    out += folder ? "<tr class=\"entry folder\">" : "<tr class=\"entry file\">";
    out += "<td class=\"name\"><a class=\"n i ";
    // "icon5" -> class "i5" of the style sheet.
    out += 'i';
    // substr(4) strips "icon", so "icon13" gives class "i13".
    out += folder ? std::string_view("1") : IconForName(entry.name).substr(4);
    out += "\" href=\"";
    out += target;
    out += "\">";
    out += name;
    out += "</a>";
    // The folder named options.noZipName never gets a zip link, even when zip links are on.
    if (folder && options.zipLinks && entry.name != options.noZipName) {
        out += "<a class=\"act\" href=\"" + target + "?zip\" title=\"Download " + name +
               " as zip\">zip</a>";
    }
    // Only files that IsPreviewable accepts get a download link, since other files are presumably
    // downloaded by the plain link already.
    if (!folder && IsPreviewable(entry.name)) {
        out += "<a class=\"act\" href=\"" + target + "?download\" title=\"Download " + name +
               "\" download>download</a>";
    }
    out += "</td>";
    if (folder) {
        out += "<td class=\"size\">&mdash;</td>";
    } else {
        out += "<td class=\"size\" title=\"" + FormatListingSize(entry.size) + " bytes\">" +
               FormatModernSize(entry.size) + "</td>";
    }
    out += "<td class=\"date\">" + FormatModernTime(entry.modified) + "</td></tr>\r\n";
}

}  // namespace

// Below 1024 the exact byte count is shown. Otherwise the first unit whose rounded tenths stay
// under 10240 (shown value under 1024.0) is used. 1536 gives 10 + (5120 + 512) / 1024 = 15 tenths,
// "1.5 KiB". 1048575 rounds to 10240 tenths in KiB, so it moves on and shows "1.0 MiB".
std::string FormatModernSize(std::uint64_t size) {
    if (size < 1024) return std::to_string(size) + " B";
    constexpr std::array<std::string_view, 6> kUnits{"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    std::uint64_t unit = 1024;
    for (std::size_t u = 0; u < kUnits.size(); ++u, unit *= 1024) {
        // Tenths of the unit, rounded half up; (size % unit) * 10 stays
        // within 64 bits for every unit up to EiB.
        const std::uint64_t tenths = size / unit * 10 + ((size % unit) * 10 + unit / 2) / unit;
        if (tenths < 10240 || u + 1 == kUnits.size()) {
            return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " +
                   std::string(kUnits[u]);
        }
    }
    // Not reached, because the EiB pass always returns.
    return {};
}

std::string FormatModernTime(const std::tm& local) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    return text;
}

bool IsPreviewable(std::string_view name) {
    constexpr std::array<std::string_view, 28> kPreviewable{
        // pictures
        "png", "jpg", "jpeg", "gif", "webp", "avif", "bmp", "ico",
        // video
        "mp4", "m4v", "webm", "ogv", "mov",
        // audio
        "mp3", "ogg", "oga", "opus", "flac", "wav", "m4a", "aac",
        // documents and text
        "pdf", "txt", "log", "md", "csv", "json", "xml"};
    const std::string extension = ExtensionOf(name);
    for (const std::string_view known : kPreviewable) {
        if (known == extension) return true;
    }
    return false;
}

// "/a/b/" gives "/a/", and "/a/" gives "/". "/", an empty path, or a path with no slash before its
// last part gives an empty string, and then no parent row is drawn.
std::string ParentPath(std::string_view urlPath) {
    if (urlPath.size() <= 1) return {};
    const std::string_view trimmed = urlPath.substr(0, urlPath.size() - 1);
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return {};
    return std::string(trimmed.substr(0, slash + 1));
}

// Accepts at most 255 bytes of letters, digits, '.', '-', ':', '[' and ']' (covering ports and
// bracketed IPv6). Any other byte, or an empty host, gives an empty string.
std::string PageAddress(std::string_view host, std::string_view urlPath) {
    if (host.empty() || host.size() > 255) return {};
    for (const char c : host) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '[' ||
                           c == ']';
        if (!plain) return {};
    }
    return "http://" + std::string(host) + UrlEncodePath(urlPath);
}

// "/a/b/" gives a Home link, "a" linked to "/a/", and "b" marked as the current page. "/" makes
// Home itself current. A path without a trailing slash, such as "/a/b", still marks "b" as
// current.
std::string BuildBreadcrumb(std::string_view urlPath) {
    std::string out = "<nav class=\"crumbs\" aria-label=\"Folder\">";
    std::size_t at = urlPath.starts_with('/') ? 1 : 0;
    const bool atRoot = at >= urlPath.size();
    out += atRoot ? "<span aria-current=\"page\">Home</span>" : "<a href=\"/\">Home</a>";
    while (at < urlPath.size()) {
        std::size_t slash = urlPath.find('/', at);
        if (slash == std::string_view::npos) slash = urlPath.size();
        const std::string_view name = urlPath.substr(at, slash - at);
        // A part is last when nothing, or only the final slash, follows it.
        const bool last = slash + 1 >= urlPath.size();
        out += "<span class=\"sep\">/</span>";
        if (last) {
            out += "<span aria-current=\"page\">" + HtmlEscape(name) + "</span>";
        } else {
            out += "<a href=\"" + UrlEncodePath(urlPath.substr(0, slash + 1)) + "\">" +
                   HtmlEscape(name) + "</a>";
        }
        at = slash + 1;
    }
    out += "</nav>";
    return out;
}

std::string BuildModernListing(const FolderListing& listing, std::string_view urlPath,
                               const ModernListingOptions& options) {
    // Space for the head, about 2 KB of fixed markup, and roughly 300 bytes per entry.
    std::string page = ModernPageHead(HtmlEscape(urlPath));
    page.reserve(page.size() + 2048 + 300 * (listing.folders.size() + listing.files.size()));
    page += "<header class=\"top\"><a class=\"site\" href=\"/\">Tarnbrook</a>";
    page += BuildBreadcrumb(urlPath);
    page += "</header>\r\n<main>\r\n<div class=\"tools\">";
    page +=
        "<input type=\"search\" id=\"filter\" placeholder=\"Filter names\" "
        "aria-label=\"Filter names\" hidden>";
    if (options.zipLinks) {
        page += "<a class=\"act\" href=\"?zip\">Download this folder as zip</a>";
    }
    page += "</div>\r\n<table class=\"listing\">\r\n<thead><tr>";
    AppendSortHeader(page, "Name", "name", ListingOrder::Key::Name, options.order);
    AppendSortHeader(page, "Size", "size", ListingOrder::Key::Size, options.order);
    AppendSortHeader(page, "Modified", "date", ListingOrder::Key::Date, options.order);
    page += "</tr></thead>\r\n<tbody>\r\n";
    // Uses the folder-up icon class i15; the root and paths without a parent get no such row.
    if (const std::string parent = ParentPath(urlPath); !parent.empty()) {
        page += "<tr class=\"up\"><td class=\"name\"><a class=\"i i15\" href=\"" +
                UrlEncodePath(parent) +
                "\" title=\"Parent folder\">..</a></td><td class=\"size\"></td>"
                "<td class=\"date\"></td></tr>\r\n";
    }
    for (const ListingEntry& entry : listing.folders) {
        AppendEntry(page, entry, true, urlPath, options);
    }
    for (const ListingEntry& entry : listing.files) {
        AppendEntry(page, entry, false, urlPath, options);
    }
    // An empty folder gets a single row spanning all three columns instead of an empty table body.
    if (listing.folders.empty() && listing.files.empty()) {
        page += "<tr><td class=\"empty\" colspan=\"3\">This folder is empty.</td></tr>\r\n";
    }
    page += "</tbody>\r\n</table>\r\n";
    // The QR details block is added only when QrSvgForUrl returns a non-empty string for
    // options.pageAddress.
    if (const std::string code = QrSvgForUrl(options.pageAddress); !code.empty()) {
        page += "<details class=\"qr\"><summary>QR code of this page</summary>" + code +
                "</details>\r\n";
    }
    page += "</main>\r\n";
    page += ModernPageFoot();
    return page;
}

}  // namespace tarnbrook
