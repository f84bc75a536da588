#include "server/share/path_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "platform/ascii.h"
#include "platform/unique_fd.h"
#include "server/share/folder_name_index.h"

namespace tarnbrook {
namespace {

// The entry of folder whose name equals name but for letter case; when there
// are several, the one that sorts first, so the answer never depends on
// directory order.
std::optional<std::string> FindCaseBlind(const std::string& folder, std::string_view name) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                            ::closedir);
    if (!dir) return std::nullopt;
    std::optional<std::string> best;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string_view candidate(entry->d_name);
        if (!EqualsIgnoringCase(candidate, name)) continue;
        if (!best || candidate < *best) best = std::string(candidate);
    }
    return best;
}

// stat that also tells whether path itself is a symbolic link: lstat first,
// so a path without links costs one call as before.
bool StatNoticingLinks(const std::string& path, struct stat& st, bool& throughLink) {
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode)) return true;
    throughLink = true;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool FolderExists(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Valid();
}

ResolvedPath LookupCaseBlind(const std::string& root, std::string_view rel, FolderNameIndex* names,
                             std::string_view relWithBlanks) {
    // The two spellings line up byte for byte; any other is not one of rel.
    if (relWithBlanks.size() != rel.size()) relWithBlanks = {};
    ResolvedPath result;
    result.path = root;
    struct stat st {};
    bool known = false;  // st describes result.path
    std::size_t start = 0;
    while (start <= rel.size()) {
        const std::size_t slash = rel.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? rel.size() : slash;
        std::string_view component = rel.substr(start, end - start);
        if (!component.empty()) {
            // The folder searched, as the walk's last look saw it.
            std::optional<std::pair<dev_t, ino_t>> folder;
            if (known) folder = std::pair(st.st_dev, st.st_ino);
            std::string_view spellings[2] = {component, {}};
            if (!relWithBlanks.empty()) {
                const std::string_view blanks = relWithBlanks.substr(start, end - start);
                if (blanks != component) spellings[1] = blanks;
            }
            std::string candidate;
            known = false;
            for (const std::string_view spelling : spellings) {
                if (spelling.empty()) continue;
                candidate = result.path + std::string(spelling);
                known = StatNoticingLinks(candidate, st, result.throughLink);
                if (known) break;
                std::optional<std::string> real;
                if (names && names->LeavesBuildingToCaller()) {
                    auto search = names->SearchIndexed(result.path, spelling, folder);
                    if (search.outcome == FolderNameIndex::Search::Outcome::NotIndexed) {
                        result.unindexedFolder = result.path;
                        result.path += std::string(rel.substr(start));
                        return result;
                    }
                    if (search.outcome == FolderNameIndex::Search::Outcome::Found)
                        real = std::move(search.name);
                } else {
                    real = names ? names->FindCaseBlind(result.path, spelling, folder)
                                 : FindCaseBlind(result.path, spelling);
                }
                if (!real) continue;
                candidate = result.path + *real;
                known = StatNoticingLinks(candidate, st, result.throughLink);
                if (known) break;
            }
            if (!known) {
                // Nothing of that name: the rest stays as it was asked for.
                result.path += std::string(rel.substr(start));
                return result;
            }
            result.path = std::move(candidate);
        }
        if (slash == std::string_view::npos) break;
        result.path += '/';
        start = slash + 1;
    }
    if (!known && ::stat(result.path.c_str(), &st) != 0) return result;  // Missing
    if (S_ISDIR(st.st_mode)) {
        result.kind = ResolvedPath::Kind::Folder;
    } else if (S_ISREG(st.st_mode) && !result.path.ends_with('/')) {
        result.kind = ResolvedPath::Kind::File;
        result.size = static_cast<std::uint64_t>(st.st_size);
    } else {
        result.kind = ResolvedPath::Kind::Other;
    }
    return result;
}

std::string ResolveCaseBlind(const std::string& root, std::string_view rel) {
    return LookupCaseBlind(root, rel).path;
}

std::optional<std::uint64_t> RegularFileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace tarnbrook
