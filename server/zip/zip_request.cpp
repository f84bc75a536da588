/*
 * Answers the text questions of an archive request: whether the query asks for one, whether a
 * relative path crosses a hidden component, and what the archive is called.
 */
#include "server/zip/zip_request.h"

#include "platform/ascii.h"

namespace tarnbrook {

bool IsZipQuery(std::string_view rawQuery) {
    return EqualsIgnoringCase(rawQuery, "zip");
}

bool HasHiddenComponent(std::string_view rel) {
    std::size_t start = 0;
    while (start < rel.size()) {
        // Only the first character of each component is tested: "a/.b" is hidden at start 2, while
        // "a.b/c" is not.
        if (rel[start] == '.') return true;
        const std::size_t slash = rel.find('/', start);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return false;
}

// Trailing slashes go first, so "/photos/" gives "photos" and "/" leaves nothing, which becomes
// "share".
std::string ZipFolderName(std::string_view folder) {
    while (folder.ends_with('/')) folder.remove_suffix(1);
    const std::size_t slash = folder.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? folder : folder.substr(slash + 1);
    return name.empty() ? std::string("share") : std::string(name);
}

}  // namespace tarnbrook
