/*
 * Walks a folder's tree depth first and builds the archive entries. Within each folder it sorts
 * the names, then stats each one with links followed, filters it, and appends it before walking
 * into it when it is a folder. A stack of the device and inode pairs of the open folders catches
 * links that point back up. Hitting the entry limit makes the whole scan return nothing rather
 * than a shortened tree.
 */
#include "server/zip/zip_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>

#include "platform/ascii.h"
#include "platform/real_path.h"
#include "plugins/plugin_table.h"
#include "server/share/listing_cache.h"
#include "server/uploads/upload_name.h"

namespace tarnbrook {
namespace {

// Longer entry names are skipped, because the header's name length field is 16 bits.
constexpr std::size_t kMaxNameLength = 0xFFFF;  // the name length field's limit

bool Inside(const std::string& path, const std::string& folder) {
    // An empty folder matches nothing. The "/" test keeps "/a/bc" from counting as inside "/a/b".
    return !folder.empty() && (path == folder || path.starts_with(folder + "/"));
}

class TreeWalk {
  public:
    explicit TreeWalk(const ZipScanRules& rules) : rules_(rules) {}

    // False when the tree is over the limit.
    bool Walk(const std::string& folder, const std::string& real, const std::string& prefix) {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
        // The folder path ends with "/", so a child's path is the folder path followed by its
        // name.
        if (!dir) return true;  // an unreadable folder is an empty one, as in its listing
        const int dirFd = ::dirfd(dir.get());
        struct stat self {};
        // This folder's identity stays on the enclosing stack while its children are walked, and
        // comes off at the end of this call.
        if (::fstat(dirFd, &self) != 0) return true;
        enclosing_.emplace_back(self.st_dev, self.st_ino);
        std::vector<std::pair<std::string, bool>> names;  // name, is a link
        while (dirent* entry = ::readdir(dir.get())) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            bool link = entry->d_type == DT_LNK;
            // When the directory entry does not give its type, a stat of the name itself, without
            // following it, tells whether it is a link.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat own {};
                link = ::fstatat(dirFd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISLNK(own.st_mode);
            }
            names.emplace_back(std::string(name), link);
        }
        // Names in a directory are unique, so sorting the pairs orders them by name alone, the
        // order the header promises.
        std::sort(names.begin(), names.end());
        for (const auto& [name, link] : names) {
            struct stat st {};
            // Links are followed: a link to a folder is taken as a folder.
            if (::fstatat(dirFd, name.c_str(), &st, 0) != 0) continue;
            const bool isFolder = S_ISDIR(st.st_mode);
            if (!isFolder && !S_ISREG(st.st_mode)) continue;
            // Only hidden folders are skipped here; hidden files are still taken.
            if (isFolder && name.starts_with('.')) continue;
            if (!isFolder && IsPartialUploadName(name)) continue;  // an upload still arriving
            // Applies only at the top level of the walk, where the prefix is empty.
            if (isFolder && prefix.empty() && rules_.hidesPluginsName &&
                EqualsIgnoringCase(name, kPluginsName))
                continue;
            const std::string local = folder + name;
            // A link's real path is resolved again, since it may lead anywhere. Otherwise it is
            // the parent's real path plus the name, with "/" treated as empty so that the real
            // path "/" and the name "a" give "/a", not "//a".
            const std::string realChild =
                link ? RealPath(local) : (real == "/" ? "" : real) + "/" + name;
            if (realChild.empty() || Excluded(local, realChild, st)) continue;
            // The boundary is consulted only for links, because a plain child stays under a folder
            // that was already admitted.
            if (link && !rules_.boundary.AdmitsReal(realChild)) continue;
            std::string entryName = prefix + name;
            if (isFolder) entryName += '/';
            if (entryName.size() > kMaxNameLength) continue;
            if (isFolder && std::find(enclosing_.begin(), enclosing_.end(),
                                      std::pair(st.st_dev, st.st_ino)) != enclosing_.end())
                continue;  // a link back up: a loop
            // The limit is tested before each push, so at most maxEntries entries are collected.
            if (entries_.size() >= rules_.maxEntries) return false;
            entries_.push_back(MakeEntry(std::move(entryName), isFolder, local, st));
            // A copy: the entries grow (and move) during the walk below.
            if (isFolder && !Walk(local + "/", realChild, std::string(entries_.back().name)))
                return false;
        }
        enclosing_.pop_back();
        return true;
    }

    std::vector<ZipEntry> Take() { return std::move(entries_); }

  private:
    // The configured plug-ins folder is matched against the path as reached, and the resolved one
    // against the real path. Either match excludes the entry and, for a folder, everything below
    // it.
    bool Excluded(const std::string& local, const std::string& real, const struct stat& st) const {
        const auto& areas = rules_.areas;
        if (Inside(local, rules_.pluginsFolder) || Inside(real, areas.pluginsFolder)) return true;
        // Only these can be private (a second name of the settings file has
        // several links): the full check looks at the disk again.
        const auto slash = real.rfind('/');
        // The real path up to its last "/" is the entry's parent folder.
        const bool inProgramFolder =
            !areas.programFolder.empty() && real.substr(0, slash) == areas.programFolder;
        if (inProgramFolder || (S_ISREG(st.st_mode) && st.st_nlink > 1))
            return IsPrivatePath(real, areas);
        return false;
    }

    // The modification time is converted in local time to the DOS fields. The device, inode and
    // nanosecond time are kept for the CRC cache key and the entity tag.
    static ZipEntry MakeEntry(std::string name, bool isFolder, const std::string& local,
                              const struct stat& st) {
        ZipEntry entry;
        entry.name = std::move(name);
        entry.folder = isFolder;
        entry.size = isFolder ? 0 : static_cast<std::uint64_t>(st.st_size);
        std::tm modified{};
        ::localtime_r(&st.st_mtime, &modified);
        const DosDateTime dos =
            ToDosDateTime(modified.tm_year + 1900, modified.tm_mon + 1, modified.tm_mday,
                          modified.tm_hour, modified.tm_min, modified.tm_sec);
        entry.dosTime = dos.time;
        entry.dosDate = dos.date;
        entry.local = local;
        entry.device = st.st_dev;
        entry.inode = st.st_ino;
        entry.modifiedNs = ModifiedNanoseconds(st);
        return entry;
    }

    const ZipScanRules& rules_;
    std::vector<std::pair<dev_t, ino_t>> enclosing_;
    std::vector<ZipEntry> entries_;
};

}  // namespace

std::optional<std::vector<ZipEntry>> ScanZipTree(const std::string& folder,
                                                 const ZipScanRules& rules) {
    const std::string real = RealPath(folder);
    // A folder whose real path cannot be resolved gives nothing, as does a walk that hits the
    // entry limit.
    if (real.empty()) return std::nullopt;
    TreeWalk walk(rules);
    if (!walk.Walk(folder.ends_with('/') ? folder : folder + "/", real, "")) return std::nullopt;
    return walk.Take();
}

}  // namespace tarnbrook
