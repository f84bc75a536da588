/*
 * Whole-file reads and atomic whole-file writes on POSIX calls. ReplaceFileAtomically creates a
 * temporary named path plus ".XXXXXX" in the target's folder with mkostemp. It then writes,
 * fsyncs, sets the mode, closes, renames over the target, and finally syncs the folder. A
 * TemporaryPath guard removes the temporary on every early return, and Release hands the name over
 * once the rename succeeds. IsAtomicTemporaryOf recognizes names of that pattern.
 * RemoveStaleTemporaries uses it to delete the regular files a write left behind when it was cut
 * short.
 */
#include "platform/atomic_file.h"

#include "platform/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <memory>
#include <utility>
#include <vector>

namespace tarnbrook {
namespace {

// Removes the temporary file unless it was renamed into place.
class TemporaryPath {
  public:
    explicit TemporaryPath(std::string path) : path_(std::move(path)) {}
    TemporaryPath(const TemporaryPath&) = delete;
    TemporaryPath& operator=(const TemporaryPath&) = delete;
    ~TemporaryPath() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    const std::string& path() const { return path_; }
    // Called only after a successful rename; from then on the name is the target's, and unlinking
    // it would delete the new file.
    void Release() { path_.clear(); }

  private:
    std::string path_;
};

// write may take fewer bytes than asked, so the loop drops what went out and retries. A write
// interrupted by a signal is simply repeated.
Result<void> WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return LastError("write");
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Makes the rename itself durable; a failure here loses nothing already written.
void SyncFolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // The folder keeps its trailing slash: "data/users" gives "data/" and a bare name gives ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) ::fsync(dir.Get());
}

}  // namespace

Result<void> ReplaceFileAtomically(const std::string& path, std::string_view content,
                                   FileAccess access) {
    // mkostemp needs a writable, NUL-terminated buffer ending in six X. It fills them in place, so
    // pattern.data() is the temporary's name afterwards.
    std::vector<char> pattern(path.begin(), path.end());
    for (const char c : std::string_view(".XXXXXX")) pattern.push_back(c);
    pattern.push_back('\0');
    // Close-on-exec, so that programs started by the server never inherit it.
    UniqueFd file(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!file.Valid()) return LastError("mkostemp");
    // The guard is made right after creation, so every failure below leaves no temporary behind.
    TemporaryPath temporary(pattern.data());

    if (auto written = WriteAll(file.Get(), content); !written) return written;
    if (::fsync(file.Get()) != 0) return LastError("fsync");
    // Set before the rename, so the file is never readable wider than asked.
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
    if (::fchmod(file.Get(), mode) != 0) return LastError("fchmod");
    // A failing close is reported before the rename, so the target stays untouched.
    if (auto closed = file.Close(); !closed) return closed;
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) return LastError("rename");
    temporary.Release();
    // The new content is already in place; a failed folder sync is not reported.
    SyncFolderOf(path);
    return {};
}

Result<std::string> ReadFile(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) return LastError("open");
    std::string content;
    // Read in 64 KiB runs until read returns 0 at end of file; interrupted reads are retried.
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return LastError("read");
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

bool IsAtomicTemporaryName(std::string_view name) {
    // mkostemp fills its six X with letters and digits.
    constexpr std::size_t kSuffix = std::string_view(".XXXXXX").size();
    // For "notes.txt.a1B2c3" (16 bytes), name[9] must be '.' and the last six bytes letters or
    // digits. The name must be longer than seven bytes, so ".a1B2c3" alone fails.
    if (name.size() <= kSuffix || name[name.size() - kSuffix] != '.') return false;
    for (const char c : name.substr(name.size() - kSuffix + 1)) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

bool IsAtomicTemporaryOf(std::string_view name, std::string_view targetName) {
    // The 7 is the length of ".XXXXXX", so the name must be exactly the target's name plus that
    // suffix.
    return !targetName.empty() && name.size() == targetName.size() + 7 &&
           name.starts_with(targetName) && IsAtomicTemporaryName(name);
}

std::size_t RemoveStaleTemporaries(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string_view target = slash == std::string::npos
                                        ? std::string_view(path)
                                        : std::string_view(path).substr(slash + 1);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return 0;
    // Names are gathered first and removed only after the listing is read, so the folder is not
    // changed while readdir walks it.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (IsAtomicTemporaryOf(entry->d_name, target)) stale.emplace_back(entry->d_name);
    }
    std::size_t removed = 0;
    for (const std::string& name : stale) {
        const std::string full = folder + name;
        // lstat does not follow links, so a link of a matching name is seen as a link and kept.
        struct stat st {};
        // Only files: a folder or link of that name is not one of ours.
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(full.c_str()) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace tarnbrook
