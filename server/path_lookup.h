// Finding the files of a request on disk. Request paths arrive in lower case,
// so every path component is looked up without regard to letter case: the
// exact name first, then a name that differs only in ASCII letter case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnbrook {

// True when path names a folder that can be opened.
bool FolderExists(const std::string& path);

// root (ending in "/") joined with rel ("/"-separated), each component of rel
// replaced by the name it has on disk. Components that match nothing stay as
// they are, so the result then names nothing.
std::string ResolveCaseBlind(const std::string& root, std::string_view rel);

// What ResolveCaseBlind found, with the kind of the last component as the
// lookup's own stat saw it, so callers need not look again.
struct ResolvedPath {
    enum class Kind { Missing, Folder, File, Other } kind = Kind::Missing;
    std::string path;
    std::uint64_t size = 0;  // of a File
};
// names, when given, answers the case-blind searches from its kept indexes.
class FolderNameIndex;
ResolvedPath LookupCaseBlind(const std::string& root, std::string_view rel,
                             FolderNameIndex* names = nullptr);

// Size of the regular file at path; nothing for folders, devices, pipes and
// missing files.
std::optional<std::uint64_t> RegularFileSize(const std::string& path);

}  // namespace tarnbrook
