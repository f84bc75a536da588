/*
 * Keeps rendered listing pages, keyed by folder path and URL path, and throws them away when
 * inotify reports a change in their folder. BeginScan adds a watch and hands out the folder's
 * generation. Store keeps a page only while that generation is still current, and Find reads
 * pending events first so that a changed folder's pages are gone before the lookup. All pages
 * share one byte budget, evicted least recently used first through the ages_ list, whose iterators
 * both Page and Folder records hold. Every generation comes from the single nextChange_ counter,
 * so no number is handed out twice.
 */
#include "server/share/listing_cache.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace tarnbrook {
namespace {

// Everything that can change what a listing shows.
constexpr std::uint32_t kFolderChanges = IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                         IN_DELETE_SELF | IN_MODIFY | IN_MOVE_SELF | IN_MOVED_FROM |
                                         IN_MOVED_TO;

// DropOldest splits the key back at its first newline to find the folder and the URL path; for
// example "/srv/a" and "/x/" give "/srv/a\n/x/".
std::string PageKey(const std::string& folder, const std::string& urlPath) {
    return folder + '\n' + urlPath;
}

}  // namespace

std::int64_t ModifiedNanoseconds(const struct stat& st) {
    // Whole seconds are scaled to nanoseconds and the nanosecond part is added; for example 2 s
    // and 5 ns give 2000000005.
    return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

ListingCache::ListingCache(std::size_t maxPageBytes, std::size_t maxTotalBytes)
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      maxPageBytes_(maxPageBytes),
      maxTotalBytes_(maxTotalBytes) {}

// Drains the non-blocking descriptor until read returns nothing. Each event decides whether one
// folder's pages go, every folder's pages go, or the folder's whole record goes.
void ListingCache::ReadEvents() {
    if (!inotify_) return;
    alignas(inotify_event) std::array<char, 16384> buffer;
    for (;;) {
        const ssize_t n = ::read(inotify_.Get(), buffer.data(), buffer.size());
        if (n <= 0) return;  // EAGAIN: nothing more queued
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            // Each record is the fixed header followed by len bytes of name, so the next event
            // starts after both.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An overflowed queue means events were lost, so no kept page can be trusted. Every
            // folder's pages are dropped, but the watches stay.
            if (event->mask & IN_Q_OVERFLOW) {
                DropAll();
                continue;
            }
            auto watch = watches_.find(event->wd);
            // Events can still be queued for a watch that was already forgotten; they are skipped.
            if (watch == watches_.end()) continue;
            auto folder = folders_.find(watch->second);
            if (folder == folders_.end()) continue;
            if (event->mask & IN_IGNORED) {
                // The folder went away (or was replaced): forget it entirely.
                Forget(folder);
                continue;
            }
            // Any other event means the folder changed. Its pages go and its generation moves on,
            // so a Store for a scan begun earlier fails.
            DropFolder(folder->second);
        }
    }
}

// Removes each page of the folder from pages_ and ages_ and keeps totalBytes_ in step. It also
// gives the folder a new generation, so tokens handed out before no longer match.
void ListingCache::DropFolder(Folder& folder) {
    folder.changes = nextChange_++;
    for (auto& [urlPath, age] : folder.pages) {
        auto page = pages_.find(*age);
        if (page != pages_.end()) {
            totalBytes_ -= page->second.body->size();
            pages_.erase(page);
        }
        ages_.erase(age);
    }
    folder.pages.clear();
}

// Removes the folder for good: its pages, its kernel watch and its entries in both maps. The
// iterator passed in is invalid afterwards.
void ListingCache::Forget(std::unordered_map<std::string, Folder>::iterator folder) {
    DropFolder(folder->second);
    ::inotify_rm_watch(inotify_.Get(), folder->second.watch);
    watches_.erase(folder->second.watch);
    folders_.erase(folder);
}

void ListingCache::DropAll() {
    for (auto& [path, folder] : folders_) DropFolder(folder);
}

// Evicts the least recently used page, which is the front of ages_; the caller makes sure ages_ is
// not empty.
void ListingCache::DropOldest() {
    const std::string key = ages_.front();
    const std::string folderPath = key.substr(0, key.find('\n'));
    const std::string urlPath = key.substr(key.find('\n') + 1);
    auto page = pages_.find(key);
    if (page != pages_.end()) {
        totalBytes_ -= page->second.body->size();
        pages_.erase(page);
    }
    ages_.pop_front();
    auto folder = folders_.find(folderPath);
    if (folder == folders_.end()) return;
    folder->second.pages.erase(urlPath);
    // A folder with no page kept needs no watch.
    if (folder->second.pages.empty()) Forget(folder);
}

// Sub-folder times are compared because the parent's watch does not see changes inside them. A
// single mismatch, or a sub-folder that is gone, drops every page of the folder, not only this
// one.
std::shared_ptr<const std::string> ListingCache::Find(const std::string& folder,
                                                      const std::string& urlPath,
                                                      std::uint64_t* generation) {
    ReadEvents();
    auto page = pages_.find(PageKey(folder, urlPath));
    if (page == pages_.end()) return nullptr;
    for (const auto& [name, modified] : page->second.subfolders) {
        struct stat st {};
        if (::stat((folder + name).c_str(), &st) != 0 || ModifiedNanoseconds(st) != modified) {
            DropFolder(folders_.at(folder));
            return nullptr;
        }
    }
    // Recently used pages are kept longest.
    ages_.splice(ages_.end(), ages_, page->second.age);
    if (generation != nullptr) *generation = folders_.at(folder).changes;
    return page->second.body;
}

// Returns nothing when inotify could not be set up or the watch fails. The scan may still go on,
// but its page cannot be stored.
std::optional<std::uint64_t> ListingCache::BeginScan(const std::string& folder) {
    if (!inotify_) return std::nullopt;
    ReadEvents();
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
        const int watch =
            ::inotify_add_watch(inotify_.Get(), folder.c_str(), kFolderChanges | IN_ONLYDIR);
        if (watch < 0) return std::nullopt;
        // Two paths of one folder (a link) share one watch descriptor: only
        // the first path is kept.
        if (watches_.contains(watch)) return std::nullopt;
        watches_.emplace(watch, folder);
        // A newly watched folder takes a fresh generation from nextChange_ and starts with no
        // pages.
        it = folders_.emplace(folder, Folder{watch, nextChange_++, {}}).first;
    }
    return it->second.changes;
}

bool ListingCache::Store(const std::string& folder, const std::string& urlPath, std::uint64_t token,
                         std::shared_ptr<const std::string> page, FolderTimes subfolders) {
    ReadEvents();
    // A page above maxPageBytes_ is never kept, even when the total budget has room for it.
    if (!page || page->size() > maxPageBytes_) return false;
    auto it = folders_.find(folder);
    if (it == folders_.end() || it->second.changes != token) return false;
    const std::string key = PageKey(folder, urlPath);
    // A page kept for this generation already shows what this one shows.
    if (pages_.contains(key)) return false;
    while (!ages_.empty() && totalBytes_ + page->size() > maxTotalBytes_) DropOldest();
    // The page can still be over budget once everything else has gone; for example a 70-byte page
    // with a total limit of 50 is refused.
    if (totalBytes_ + page->size() > maxTotalBytes_) return false;
    // Dropping the oldest may have forgotten this very folder.
    it = folders_.find(folder);
    if (it == folders_.end() || it->second.changes != token) return false;
    // The new page goes to the back of ages_ as the most recently used. Its iterator is stored in
    // both the Page and the Folder, so either one can remove it.
    ages_.push_back(key);
    auto age = std::prev(ages_.end());
    totalBytes_ += page->size();
    pages_.emplace(key, Page{std::move(page), std::move(subfolders), age});
    it->second.pages.emplace(urlPath, age);
    return true;
}

}  // namespace tarnbrook
