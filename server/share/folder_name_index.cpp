/*
 * Keeps, for each recently searched folder path, a map from each entry's lower-cased name to its
 * real name, guarded by one inotify watch per folder. Each search first drains the inotify queue
 * through ReadEvents, which drops the index of a folder whose watch reported a change. An index is
 * made either at once by FindCaseBlind, or off the calling thread as BeginBuild, ReadNames, then
 * FinishBuild, with pending_ marking a build whose folder changed meanwhile. folderOfWatch_ ties
 * each watch back to its path, and recent_ orders folders for eviction once the names held pass
 * maxNames_.
 */
#include "server/share/folder_name_index.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <array>
#include <memory>

#include "platform/ascii.h"

namespace tarnbrook {
namespace {

// Only events that add, remove or rename entries, or remove or move the folder itself, are asked
// for; writes inside files change no name. IN_ONLYDIR makes the watch fail on anything but a
// folder.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

using NameMap = FolderNameIndex::NameMap;

NameMap ReadEntries(DIR* dir) {
    NameMap names;
    while (dirent* d = ::readdir(dir)) {
        std::string name(d->d_name);
        std::string lower = AsciiLowered(name);
        auto [at, added] = names.try_emplace(std::move(lower), name);
        // Names differing only in case share one key, and the one sorting first bytewise wins.
        // Example: "Readme" and "README" both map to "readme", and "README" stays because 'E'
        // sorts before 'e'.
        if (!added && name < at->second) at->second = std::move(name);
    }
    return names;
}

std::optional<std::string> FindIn(const NameMap& names, std::string_view name) {
    const auto found = names.find(AsciiLowered(name));
    if (found == names.end()) return std::nullopt;
    return found->second;
}

}  // namespace

FolderNameIndex::FolderNameIndex(std::size_t maxNames)
    : maxNames_(maxNames), inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

void FolderNameIndex::ReadEvents() {
    if (!inotify_) return;
    alignas(inotify_event) std::array<char, 8192> buffer;
    for (;;) {
        // The descriptor is non-blocking, so the loop keeps reading until the queue is empty.
        const ssize_t n = ::read(inotify_.Get(), buffer.data(), buffer.size());
        if (n <= 0) return;  // EAGAIN: nothing has changed
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // Each record is the fixed header followed by len bytes of name, so the next record
            // starts that far on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Changes were lost: nothing indexed can be trusted.
                while (!folders_.empty()) Forget(folders_.begin()->first);
                for (auto& [folder, build] : pending_) build.changed = true;
                continue;
            }
            if (auto it = folderOfWatch_.find(event->wd); it != folderOfWatch_.end()) {
                // Copied, because Forget erases this folderOfWatch_ entry and a reference to it
                // would dangle.
                const std::string folder = it->second;
                if (auto p = pending_.find(folder);
                    p != pending_.end() && p->second.watch == event->wd) {
                    p->second.changed = true;  // the names being read may be stale
                    continue;
                }
                // Any reported change to an indexed folder drops its whole index; the next search
                // builds it again.
                Forget(folder);
            }
        }
    }
}

void FolderNameIndex::Forget(const std::string& folder) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) return;
    // A watch of -1 here was handed to another path by Build and must stay in place for it.
    if (it->second.watch >= 0) {
        ::inotify_rm_watch(inotify_.Get(), it->second.watch);
        folderOfWatch_.erase(it->second.watch);
    }
    names_ -= it->second.byLowerName.size();
    recent_.erase(it->second.recent);
    folders_.erase(it);
}

FolderNameIndex::Folder* FolderNameIndex::Build(const std::string& folder,
                                                std::optional<std::pair<dev_t, ino_t>> identity) {
    // Watched before it is read, so that no change slips in between.
    const int watch =
        inotify_ ? ::inotify_add_watch(inotify_.Get(), folder.c_str(), kWatchedEvents) : -1;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                            ::closedir);
    if (!dir || watch < 0) {
        // Inotify gives the existing watch back for a folder already watched under another path;
        // the watch is removed only when no path owns it.
        if (watch >= 0 && folderOfWatch_.find(watch) == folderOfWatch_.end())
            ::inotify_rm_watch(inotify_.Get(), watch);
        // Not watchable (or out of watches): read now, keep nothing.
        if (dir) unwatched_ = ReadEntries(dir.get());
        return nullptr;
    }
    // A folder reached by two paths shares its watch: keep one index of it.
    if (auto other = folderOfWatch_.find(watch); other != folderOfWatch_.end()) {
        const std::string otherFolder = other->second;
        auto& otherEntry = folders_.at(otherFolder);
        otherEntry.watch = -1;  // the watch passes to this path
        folderOfWatch_.erase(other);
        Forget(otherFolder);
    }
    return Store(folder, watch, ReadEntries(dir.get()), identity);
}

FolderNameIndex::Folder* FolderNameIndex::Store(const std::string& folder, int watch, NameMap names,
                                                std::optional<std::pair<dev_t, ino_t>> identity) {
    Folder entry;
    entry.watch = watch;
    entry.identity = identity;
    entry.byLowerName = std::move(names);
    names_ += entry.byLowerName.size();
    recent_.push_front(folder);
    entry.recent = recent_.begin();
    folderOfWatch_[watch] = folder;
    auto [it, inserted] = folders_.insert_or_assign(folder, std::move(entry));
    (void)inserted;
    // Over the limit: the folders used least recently go (never this one).
    while (names_ > maxNames_ && recent_.size() > 1) Forget(recent_.back());
    // The pointer stays valid, since erasing other elements of an unordered_map does not move this
    // one. A single folder over the limit is still kept, for example 2,000,000 names against the
    // default 1,048,576.
    return &it->second;
}

FolderNameIndex::Search FolderNameIndex::SearchIndexed(
    const std::string& folder, std::string_view name,
    std::optional<std::pair<dev_t, ino_t>> identity) {
    ReadEvents();
    auto it = folders_.find(folder);
    if (it != folders_.end() && identity && it->second.identity &&
        *identity != *it->second.identity) {
        Forget(folder);  // another folder has this path now
        it = folders_.end();
    }
    // Nothing is read from disk here; NotIndexed leaves the reading to the caller.
    if (it == folders_.end()) return {Search::Outcome::NotIndexed, {}};
    // Moved to the front of recent_, so a folder in use is the last to be evicted.
    recent_.splice(recent_.begin(), recent_, it->second.recent);
    auto found = FindIn(it->second.byLowerName, name);
    if (!found) return {Search::Outcome::Missing, {}};
    return {Search::Outcome::Found, std::move(*found)};
}

std::uint64_t FolderNameIndex::BeginBuild(const std::string& folder) {
    if (!inotify_) return 0;
    // A second request for a folder already being built joins that build rather than starting
    // another.
    if (auto p = pending_.find(folder); p != pending_.end()) return p->second.build;
    const int watch = ::inotify_add_watch(inotify_.Get(), folder.c_str(), kWatchedEvents);
    // A folder already watched under another path is read where it is.
    if (watch < 0 || folderOfWatch_.count(watch) != 0) return 0;
    folderOfWatch_[watch] = folder;
    // Build numbers start at 1, so 0 never names a build.
    const std::uint64_t build = nextBuild_++;
    pending_[folder] = PendingBuild{build, watch, false};
    return build;
}

std::optional<FolderNameIndex::NameMap> FolderNameIndex::ReadNames(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                            ::closedir);
    if (!dir) return std::nullopt;
    return ReadEntries(dir.get());
}

bool FolderNameIndex::FinishBuild(const std::string& folder, std::uint64_t build,
                                  std::optional<NameMap> names) {
    ReadEvents();
    auto p = pending_.find(folder);
    // A folder no longer pending, or pending under another build number, refuses these names.
    if (p == pending_.end() || p->second.build != build) return false;
    const PendingBuild done = p->second;
    pending_.erase(p);
    if (done.changed || !names) {
        // The names may be stale, so the watch is given up with them and the next search starts
        // over.
        folderOfWatch_.erase(done.watch);
        ::inotify_rm_watch(inotify_.Get(), done.watch);
        return false;
    }
    Forget(folder);
    struct stat st {};
    std::optional<std::pair<dev_t, ino_t>> identity;
    // stat follows links, so the identity is that of the folder the path now leads to; a failed
    // stat leaves it unknown, and identity checks then pass over this index.
    if (::stat(folder.c_str(), &st) == 0) identity = std::pair(st.st_dev, st.st_ino);
    Store(folder, done.watch, std::move(*names), identity);
    return true;
}

std::optional<std::string> FolderNameIndex::FindCaseBlind(
    const std::string& folder, std::string_view name,
    std::optional<std::pair<dev_t, ino_t>> identity) {
    ReadEvents();
    Folder* entry = nullptr;
    if (auto it = folders_.find(folder); it != folders_.end()) {
        if (identity && it->second.identity && *identity != *it->second.identity) {
            Forget(folder);  // another folder has this path now
        } else {
            entry = &it->second;
            recent_.splice(recent_.begin(), recent_, entry->recent);
        }
    }
    // No usable index: the folder is read here, on the calling thread.
    if (!entry) entry = Build(folder, identity);
    if (!entry) {
        auto found = FindIn(unwatched_, name);
        unwatched_.clear();
        return found;
    }
    return FindIn(entry->byLowerName, name);
}

}  // namespace tarnbrook
