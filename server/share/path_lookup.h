// Finding the files of a request on disk. Each path component is the exact
// name first, then a name that differs only in ASCII letter case, so that
// links written in another case (older lower-cased ones) keep working.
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
    std::uint64_t size = 0;    // of a File
    bool throughLink = false;  // a component of rel was a symbolic link
    // A folder whose names must be indexed before the walk can go on (when
    // the index leaves building to its caller); the kind is then Missing.
    std::string unindexedFolder;
};
// names, when given, answers the case-blind searches from its kept indexes.
// relWithBlanks, when given, is rel with each "+" the client wrote read as a
// blank (so of the same length): a component is taken from it only when
// rel's own component matches nothing, so "+" is first a plus.
class FolderNameIndex;
ResolvedPath LookupCaseBlind(const std::string& root, std::string_view rel,
                             FolderNameIndex* names = nullptr, std::string_view relWithBlanks = {});

// Size of the regular file at path; nothing for folders, devices, pipes and
// missing files.
std::optional<std::uint64_t> RegularFileSize(const std::string& path);

}  // namespace tarnbrook
