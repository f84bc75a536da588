// Listing pages kept between requests, and dropped the moment their folder
// changes. Every folder whose page is kept is watched with inotify; the
// watch's events are read before each lookup, and the kernel queues them
// before the change that caused them returns, so a page found here always
// shows the folder as it is now: an entry added, removed, renamed, resized
// or touched is never missed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace tarnbrook {

// A modification time to the nanosecond, for telling changes apart.
std::int64_t ModifiedNanoseconds(const struct stat& st);

class ListingCache {
  public:
    // Pages over maxPageBytes are not kept; the oldest go past maxTotalBytes.
    ListingCache(std::size_t maxPageBytes, std::size_t maxTotalBytes);

    // The page for folder shown under urlPath, when one is kept and current;
    // generation receives the folder's generation the page was made in.
    std::shared_ptr<const std::string> Find(const std::string& folder, const std::string& urlPath,
                                            std::uint64_t* generation = nullptr);

    // Before scanning: watches the folder and returns a token for Store, or
    // nothing when the folder cannot be watched (its page is then not kept).
    // The token is the folder's generation: a number no other folder or
    // state of this folder gets from this cache, replaced whenever the
    // folder changes or its pages are dropped.
    std::optional<std::uint64_t> BeginScan(const std::string& folder);

    // A sub-folder's modification time changes when something is added to or
    // removed from it, which its parent's watch does not report: a kept page
    // re-checks the times of the sub-folders it shows.
    using FolderTimes = std::vector<std::pair<std::string, std::int64_t>>;

    // Keeps a page made from a scan begun with the token, unless the folder
    // changed since (the page may already be out of date). True when kept:
    // Find then gives it with the token as its generation.
    bool Store(const std::string& folder, const std::string& urlPath, std::uint64_t token,
               std::shared_ptr<const std::string> page, FolderTimes subfolders);

    std::size_t TotalBytes() const { return totalBytes_; }

  private:
    struct Folder {
        int watch = -1;
        std::uint64_t changes = 0;  // counts the folder's changes
        // Pages by URL path; a folder reached by several paths has several.
        std::unordered_map<std::string, std::list<std::string>::iterator> pages;
    };
    struct Page {
        std::shared_ptr<const std::string> body;
        FolderTimes subfolders;
        std::list<std::string>::iterator age;
    };
    void ReadEvents();
    void DropFolder(Folder& folder);
    void DropAll();
    void DropOldest();
    void Forget(std::unordered_map<std::string, Folder>::iterator folder);

    UniqueFd inotify_;
    std::size_t maxPageBytes_;
    std::size_t maxTotalBytes_;
    std::size_t totalBytes_ = 0;
    std::uint64_t nextChange_ = 1;
    std::unordered_map<std::string, Folder> folders_;  // by folder path
    std::unordered_map<int, std::string> watches_;     // watch descriptor to folder
    std::unordered_map<std::string, Page> pages_;      // by folder + "\n" + URL path
    std::list<std::string> ages_;                      // page keys, oldest first
};

}  // namespace tarnbrook
