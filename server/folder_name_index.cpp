/*
 * Keeps, for each folder, a map from ASCII-lowercased names to one real name, so a name can be
 * found whatever its letter case without reading the folder on every lookup. Each indexed folder
 * carries an inotify watch; FindCaseBlind first drains pending events, dropping any folder whose
 * watch reported a change, then uses the kept index or builds a fresh one. Indexes are ordered
 * most recent first in recent_, and the total of kept names is held near maxNames_ by dropping the
 * least recent. A folder that cannot be watched is read into unwatched_ for a single lookup.
 */
#include "server/folder_name_index.h"

#include <dirent.h>
#include <sys/inotify.h>

#include <array>
#include <memory>

#include "platform/ascii.h"

namespace tarnbrook {
namespace {

// Only events that change the set of names, or move or delete the folder itself; IN_ONLYDIR makes
// the watch fail for anything but a directory.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

using NameMap = std::unordered_map<std::string, std::string>;

NameMap ReadNames(DIR* dir) {
    NameMap names;
    while (dirent* d = ::readdir(dir)) {
        std::string name(d->d_name);
        std::string lower = AsciiLowered(name);
        auto [at, added] = names.try_emplace(std::move(lower), name);
        // Names differing only in case keep the bytewise smaller one, so "README" wins over
        // "Readme" ('E' sorts before 'e') whatever order readdir gives.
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
        const ssize_t n = ::read(inotify_.Get(), buffer.data(), buffer.size());
        // The descriptor is non-blocking, so the loop ends with EAGAIN once every queued event is
        // read.
        if (n <= 0) return;  // EAGAIN: nothing has changed
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // Each record is its header plus len bytes of name, so the next one starts there.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Changes were lost: nothing indexed can be trusted.
                while (!folders_.empty()) Forget(folders_.begin()->first);
                continue;
            }
            if (auto it = folderOfWatch_.find(event->wd); it != folderOfWatch_.end()) {
                // Copied because Forget erases the folderOfWatch_ entry it refers to.
                const std::string folder = it->second;
                Forget(folder);
            }
        }
    }
}

void FolderNameIndex::Forget(const std::string& folder) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) return;
    // A watch of -1 means the entry no longer owns one, as after passing it to another path.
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
        // inotify hands back an existing descriptor for an inode already watched; it is removed
        // only when no indexed folder owns it.
        if (watch >= 0 && folderOfWatch_.find(watch) == folderOfWatch_.end())
            ::inotify_rm_watch(inotify_.Get(), watch);
        // Not watchable (or out of watches): read now, keep nothing.
        if (dir) unwatched_ = ReadNames(dir.get());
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
    Folder entry;
    entry.watch = watch;
    entry.identity = identity;
    entry.byLowerName = ReadNames(dir.get());
    names_ += entry.byLowerName.size();
    recent_.push_front(folder);
    entry.recent = recent_.begin();
    folderOfWatch_[watch] = folder;
    auto [it, inserted] = folders_.insert_or_assign(folder, std::move(entry));
    (void)inserted;
    // Over the limit: the folders used least recently go (never this one).
    while (names_ > maxNames_ && recent_.size() > 1) Forget(recent_.back());
    return &it->second;
}

std::optional<std::string> FolderNameIndex::FindCaseBlind(
    const std::string& folder, std::string_view name,
    std::optional<std::pair<dev_t, ino_t>> identity) {
    ReadEvents();
    Folder* entry = nullptr;
    if (auto it = folders_.find(folder); it != folders_.end()) {
        // Compared only when both identities are known; a different device and inode means the
        // path was replaced.
        if (identity && it->second.identity && *identity != *it->second.identity) {
            Forget(folder);  // another folder has this path now
        } else {
            entry = &it->second;
            recent_.splice(recent_.begin(), recent_, entry->recent);
        }
    }
    if (!entry) entry = Build(folder, identity);
    if (!entry) {
        auto found = FindIn(unwatched_, name);
        // Kept for this one lookup only.
        unwatched_.clear();
        return found;
    }
    return FindIn(entry->byLowerName, name);
}

}  // namespace tarnbrook
