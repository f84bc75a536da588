#include "server/share/folder_scan.h"

#include "server/share/listing_cache.h"
#include "server/uploads/upload_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace tarnbrook {
namespace {

bool IsLink(int dirFd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_LNK;
    struct stat own {};
    return ::fstatat(dirFd, entry.d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
}

}  // namespace

FolderScan ScanFolder(const std::string& folder, bool skipHiddenEntries,
                      const ShareBoundary& boundary) {
    // Linux keeps no hidden attribute; the one convention that hides folders
    // (a leading dot) applies whatever the setting says.
    (void)skipHiddenEntries;
    FolderScan scan;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return scan;
    const int dirFd = ::dirfd(dir.get());
    while (dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) scan.keepable = false;
        struct stat st {};
        // Links are followed (a link to a folder lists as a folder) as far
        // as the boundary lets them.
        if (::fstatat(dirFd, entry->d_name, &st, 0) != 0) continue;
        if (!boundary.FollowsAll() && IsLink(dirFd, *entry) &&
            !boundary.Admits(folder + (folder.ends_with('/') ? "" : "/") + entry->d_name))
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (name.starts_with('.')) continue;
            ListingEntry e{std::string(name), 0, {}};
            ::localtime_r(&st.st_mtime, &e.modified);
            scan.folderTimes.emplace_back(e.name, ModifiedNanoseconds(st));
            scan.listing.folders.push_back(std::move(e));
        } else if (S_ISREG(st.st_mode)) {
            if (IsPartialUploadName(name)) continue;  // an upload still arriving
            if (st.st_nlink > 1) scan.keepable = false;
            ListingEntry e{std::string(name), static_cast<std::uint64_t>(st.st_size), {}};
            ::localtime_r(&st.st_mtime, &e.modified);
            scan.listing.files.push_back(std::move(e));
        }
    }
    return scan;
}

}  // namespace tarnbrook
