#include "server/tls/https_redirect.h"

#include <cstdio>

namespace tarnbrook {
namespace {

bool PlainHost(std::string_view host) {
    if (host.empty() || host.size() > 255) return false;
    for (const char c : host) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') {
            return false;
        }
    }
    return true;
}

// Visible ASCII that may stand in a URL's path and query as it is.
bool KeptAsIs(unsigned char c) {
    if (c <= 0x20 || c >= 0x7f) return false;
    switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return false;
        default:
            return true;
    }
}

}  // namespace

std::string HttpsLocation(std::string_view host, std::string_view fallback,
                          std::string_view target) {
    std::string location = "https://";
    location.append(PlainHost(host) ? host : fallback);
    if (target.empty() || target.front() != '/') target = "/";
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (KeptAsIs(byte)) {
            location.push_back(c);
            continue;
        }
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
        location.append(escaped);
    }
    return location;
}

std::string BuildHttpsRedirect(std::string_view location, std::string_view date) {
    const std::string body =
        "<!DOCTYPE html>\n<title>Moved to HTTPS</title>\n<p>This share is at <a href=\"" +
        std::string(location) + "\">" + std::string(location) + "</a>.</p>\n";
    std::string answer = "HTTP/1.1 308 Permanent Redirect\r\n";
    answer.append("Location: ").append(location).append("\r\n");
    answer.append("Content-Type: text/html; charset=utf-8\r\n");
    answer.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    answer.append("Server: Tarnbrook\r\n");
    answer.append("Date: ").append(date).append("\r\n\r\n");
    answer.append(body);
    return answer;
}

}  // namespace tarnbrook
