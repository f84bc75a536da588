// Where uploads may land: the upload folder as the share shows it, and which
// request paths name a file directly inside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnbrook {

struct UploadArea {
    std::string folder;  // links resolved, ends with "/"
    std::string rel;     // its path inside the share: "" for the share, else ends with "/"
};

// The area of the owner's choice: folder absolute, or relative to the share.
// Nothing when uploads are off, the folder is missing or lies outside the
// share (links resolved).
std::optional<UploadArea> FindUploadArea(const std::string& uploadFolder,
                                         const std::string& sharedRoot);

// The owner's choice made real: dir (absolute, or relative to the share) is
// created when missing and must lie inside the share, links resolved.
// Returns its real path, or nothing with the reason in the owner's words.
std::optional<std::string> PrepareUploadFolder(const std::string& dir,
                                               const std::string& sharedRoot, std::string* why);

// What a request path (decoded, relative to the share) names for an upload.
struct UploadTarget {
    enum class Kind {
        Outside,  // not in the upload folder
        Folder,   // the upload folder itself
        Name,     // a file directly inside it: name is cleaned
        Refused,  // below it, or a name that cannot be: status says how
    };
    Kind kind = Kind::Outside;
    std::string name;
    int status = 0;
};
// areaRel as UploadArea::rel; folders compare without regard to case. Sub-
// paths are refused (403), a name with nothing usable in it too (400), and
// in the share's root the plug-ins area's name in any letter case (403).
UploadTarget MatchUploadTarget(std::string_view rel, std::string_view areaRel);

}  // namespace tarnbrook
