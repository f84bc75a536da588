/*
 * Builds the complete HTTP/1.1 responses sent to uploads. Each one has a status line with a reason
 * phrase from Reason, fixed headers that close the connection, the caller's extra header lines,
 * and a plain-text body ending in a line break. BuildUploadCreated wraps this for a 201 with an
 * encoded Location header. ReadableSize writes byte counts in decimal units for those texts.
 */
#include "server/uploads/upload_answers.h"

#include <cstdio>

#include "pages/listing.h"

namespace tarnbrook {
namespace {

std::string_view Reason(int status) {
    switch (status) {
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 500:
            return "Internal Server Error";
        case 507:
            return "Insufficient Storage";
        default:
            // Statuses not listed here get the generic reason "Error".
            return "Error";
    }
}

}  // namespace

std::string BuildUploadAnswer(int status, std::string_view text, std::string_view extraHeaders,
                              std::string_view date) {
    std::string body(text);
    if (!body.empty()) body += "\n";
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " ";
    answer.append(Reason(status)).append("\r\n");
    answer.append("Server: Tarnbrook\r\nConnection: close\r\n");
    answer.append("Date: ").append(date).append("\r\n");
    answer.append(extraHeaders);
    // By HTTP's rules a 204 carries no body, so it gets neither body nor length headers.
    if (status != 204) {
        answer.append("Content-Type: text/plain; charset=utf-8\r\n");
        answer.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    }
    answer.append("\r\n");
    if (status != 204) answer.append(body);
    return answer;
}

std::string BuildUploadCreated(std::string_view folderUrl, std::string_view name,
                               std::uint64_t size, std::string_view date) {
    // Encoded, a name cannot break the header line.
    std::string location = UrlEncodePath(std::string(folderUrl) + std::string(name));
    return BuildUploadAnswer(201, "Received " + std::string(name) + " (" + ReadableSize(size) + ")",
                             "Location: " + location + "\r\n", date);
}

std::string ReadableSize(std::uint64_t bytes) {
    // Below 1000 the exact count is given, in the singular only for 1.
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"kB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1000;
    int unit = 0;
    // Units step by 1000, not 1024, and stop at PB, so larger sizes are still counted in PB.
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    // Example: 2,100,000 bytes is 2100 kB, then 2.1 MB, shown with one decimal because it is below
    // 10; 45,000 bytes gives "45 kB".
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

}  // namespace tarnbrook
