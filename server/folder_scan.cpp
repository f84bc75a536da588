#include "server/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace tarnbrook {

FolderListing ScanFolder(const std::string& folder, bool skipHiddenEntries) {
    // Linux keeps no hidden attribute; the one convention that hides folders
    // (a leading dot) applies whatever the setting says.
    (void)skipHiddenEntries;
    FolderListing listing;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return listing;
    const int dirFd = ::dirfd(dir.get());
    while (dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        struct stat st {};
        // Links are followed: a link to a folder lists as a folder.
        if (::fstatat(dirFd, entry->d_name, &st, 0) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (name.starts_with('.')) continue;
            ListingEntry e{std::string(name), 0, {}};
            ::localtime_r(&st.st_mtime, &e.modified);
            listing.folders.push_back(std::move(e));
        } else if (S_ISREG(st.st_mode)) {
            ListingEntry e{std::string(name), static_cast<std::uint64_t>(st.st_size), {}};
            ::localtime_r(&st.st_mtime, &e.modified);
            listing.files.push_back(std::move(e));
        }
    }
    return listing;
}

}  // namespace tarnbrook
