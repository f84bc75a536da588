// The names of recently searched folders, by their lower-cased form, so that
// finding a name without regard to letter case does not read the whole
// folder again for every request (a missing name would cost a full read of
// a 100,000-entry folder on the event thread each time). An inotify watch
// per indexed folder drops its index as soon as an entry is added, removed
// or renamed; the events are read before every search.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/unique_fd.h"

namespace tarnbrook {

class FolderNameIndex {
  public:
    // At most this many names are kept over all folders; the least recently
    // used folders go first.
    explicit FolderNameIndex(std::size_t maxNames = 1 << 20);
    FolderNameIndex(const FolderNameIndex&) = delete;
    FolderNameIndex& operator=(const FolderNameIndex&) = delete;

    // The entry of folder (ending in "/") whose name equals name but for
    // ASCII letter case; of several, the one that sorts first. identity is
    // the folder's (device, inode) when the caller knows it: an index made
    // for another folder that now has this path is not used.
    std::optional<std::string> FindCaseBlind(const std::string& folder, std::string_view name,
                                             std::optional<std::pair<dev_t, ino_t>> identity = {});

    // The same from the kept indexes alone, so that the event thread never
    // reads a large folder: NotIndexed when folder has no current index; the
    // caller builds one off the thread (BeginBuild, ReadNames on a worker,
    // FinishBuild) and asks again.
    struct Search {
        enum class Outcome { Found, Missing, NotIndexed } outcome = Outcome::Missing;
        std::string name;  // Found: the real name
    };
    Search SearchIndexed(const std::string& folder, std::string_view name,
                         std::optional<std::pair<dev_t, ino_t>> identity = {});
    // Watches folder before it is read; 0 when it cannot be watched (the
    // caller then reads it where it is, with FindCaseBlind).
    std::uint64_t BeginBuild(const std::string& folder);
    // The names of a folder, lower-cased to their real spelling; nothing when
    // it cannot be read. Touches no index: safe on any thread.
    using NameMap = std::unordered_map<std::string, std::string>;
    static std::optional<NameMap> ReadNames(const std::string& folder);
    // Keeps what ReadNames found unless the folder changed while it was read
    // (or the build was overtaken); returns whether it was kept.
    bool FinishBuild(const std::string& folder, std::uint64_t build, std::optional<NameMap> names);

    std::size_t IndexedFolders() const { return folders_.size(); }
    // Whether searches of the path lookup leave building to the caller
    // (the server, which reads folders on its worker threads).
    void LeaveBuildingToCaller(bool leave) { leaveBuilding_ = leave; }
    bool LeavesBuildingToCaller() const { return leaveBuilding_; }

  private:
    struct Folder {
        std::unordered_map<std::string, std::string> byLowerName;  // lower-cased -> real name
        int watch = -1;
        std::optional<std::pair<dev_t, ino_t>> identity;
        std::list<std::string>::iterator recent;
    };

    void ReadEvents();
    void Forget(const std::string& folder);
    Folder* Build(const std::string& folder, std::optional<std::pair<dev_t, ino_t>> identity);

    struct PendingBuild {
        std::uint64_t build = 0;
        int watch = -1;
        bool changed = false;
    };
    Folder* Store(const std::string& folder, int watch, NameMap names,
                  std::optional<std::pair<dev_t, ino_t>> identity);

    std::size_t maxNames_;
    bool leaveBuilding_ = false;
    std::uint64_t nextBuild_ = 1;
    std::unordered_map<std::string, PendingBuild> pending_;  // by folder
    std::size_t names_ = 0;
    UniqueFd inotify_;
    std::unordered_map<std::string, Folder> folders_;
    std::unordered_map<int, std::string> folderOfWatch_;
    std::list<std::string> recent_;  // most recently used first
    // The names of a folder that could not be watched, for one search.
    std::unordered_map<std::string, std::string> unwatched_;
};

}  // namespace tarnbrook
