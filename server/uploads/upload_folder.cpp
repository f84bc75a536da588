/*
 * Handles the files of one upload folder through a directory descriptor opened once, so each name
 * is looked up relative to that folder with the *at calls. An upload's bytes go to a partial file
 * whose name comes from its key through PartialUploadName. PartialLength tells how much of it
 * exists, and OpenPartial appends to it or starts it over. Complete moves it to a final name
 * without replacing any file, and RemovePartial discards it. RemoveStalePartials clears old
 * partial files, and FreeBytes reports the room left on the disk.
 */
#include "server/uploads/upload_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <ctime>

#include "server/uploads/upload_name.h"

namespace tarnbrook {
namespace {

// Enough numbered names for any folder a person fills by hand.
constexpr int kLastNumber = 9999;

// Moves from onto to unless to exists. Some file systems cannot rename
// without replacing; a hard link then does the same and never replaces.
Result<void> MoveWithoutReplacing(int folder, const std::string& from, const std::string& to) {
    // With RENAME_NOREPLACE the call fails with EEXIST when to exists; EINVAL or ENOSYS mean the
    // file system or kernel does not support it.
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return LastError("renameat2");
    // linkat never replaces either, and it also fails with EEXIST, which Complete relies on. The
    // old name is then removed, and a failure to remove it is ignored.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return LastError("linkat");
    ::unlinkat(folder, from.c_str(), 0);
    return {};
}

}  // namespace

Result<UploadFolder> UploadFolder::Open(const std::string& path) {
    // O_NOFOLLOW refuses a folder path whose last component is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return LastError("open");
    return UploadFolder(UniqueFd(fd));
}

Result<std::uint64_t> UploadFolder::PartialLength(std::string_view name) const {
    struct stat info {};
    if (::fstatat(folder_.Get(), PartialUploadName(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
        0) {
        // No partial file means nothing to resume, so the length is 0.
        if (errno == ENOENT) return std::uint64_t{0};
        return LastError("fstatat");
    }
    // A directory or any other non-regular file under the partial name is reported as EEXIST.
    if (!S_ISREG(info.st_mode)) return SystemError{EEXIST, "fstatat"};
    return static_cast<std::uint64_t>(info.st_size);
}

Result<UniqueFd> UploadFolder::OpenPartial(std::string_view name, Start start) const {
    // O_APPEND sends every write to the file's end, so a resumed upload continues after the bytes
    // PartialLength reported; Fresh truncates the file instead.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_APPEND |
                      (start == Start::Fresh ? O_TRUNC : 0);
    const int fd = ::openat(folder_.Get(), PartialUploadName(name).c_str(), flags, 0644);
    if (fd < 0) return LastError("openat");
    UniqueFd file(fd);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) return LastError("fstat");
    // The check runs on the opened descriptor itself, so a FIFO or device under that name is
    // refused.
    if (!S_ISREG(info.st_mode)) return SystemError{EINVAL, "openat"};
    return file;
}

Result<std::string> UploadFolder::Complete(std::string_view key, std::string_view name) const {
    const std::string partial = PartialUploadName(key);
    for (int number = 0; number <= kLastNumber; ++number) {
        // Example: for "a.txt", number 0 tries the name itself, then NumberedName gives numbered
        // forms up to 9999. Only EEXIST moves on to the next number; any other error is returned.
        std::string candidate = number == 0 ? std::string(name) : NumberedName(name, number);
        const Result<void> moved = MoveWithoutReplacing(folder_.Get(), partial, candidate);
        if (moved) return candidate;
        if (moved.Error().code != EEXIST) return moved.Error();
    }
    // All 10,000 names are taken.
    return SystemError{EEXIST, "renameat2"};
}

Result<void> UploadFolder::RemovePartial(std::string_view name) const {
    // A partial file that is already missing counts as removed.
    if (::unlinkat(folder_.Get(), PartialUploadName(name).c_str(), 0) != 0 && errno != ENOENT) {
        return LastError("unlinkat");
    }
    return {};
}

bool UploadFolder::IsLink(std::string_view name) const {
    struct stat info {};
    // True only when the entry itself is a symbolic link, not for a file a link points to.
    return ::fstatat(folder_.Get(), std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(info.st_mode);
}

Result<std::uint64_t> UploadFolder::FreeBytes() const {
    struct statvfs disk {};
    if (::fstatvfs(folder_.Get(), &disk) != 0) return LastError("fstatvfs");
    // f_bavail counts the blocks free to unprivileged users, and f_frsize is the size of each
    // block.
    return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

int UploadFolder::RemoveStalePartials(std::chrono::seconds age) const {
    // A second descriptor: reading a folder moves its offset.
    const int fd = ::openat(folder_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    // fdopendir takes fd over and closedir later closes it, so fd is closed here only when
    // fdopendir fails.
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return 0;
    }
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (!IsPartialUploadName(entry->d_name)) continue;
        struct stat info {};
        if (::fstatat(folder_.Get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Example: with an age of 86400 s, a partial last written 90000 s ago is removed, while
        // one written exactly 86400 s ago is kept.
        if (now - info.st_mtime <= age.count()) continue;
        if (::unlinkat(folder_.Get(), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(folder);
    // The number removed, which is also 0 when the folder cannot be read.
    return removed;
}

}  // namespace tarnbrook
