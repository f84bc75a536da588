/*
 * Maps a fixed-size area, backed by a file, that separate processes share, and guards each access
 * with flock. Create opens or creates the file in the given or runtime folder, checks that it is a
 * regular file owned by this user, sizes it and maps it. item reads under a shared lock, and
 * Exchange reads and then writes under one exclusive lock. The byte layout is left to
 * ReadChannelText and WriteChannelText, and until Create succeeds every read and write does
 * nothing.
 */
#include "channel/class_file_map.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "channel/message_channel.h"
#include "platform/runtime_folder.h"

namespace tarnbrook {
namespace {

// Holds a flock on the area's file for one read or write.
class FileLock {
  public:
    // flock blocks until granted and is retried on EINTR; any other failure sets fd_ to -1, so
    // Held is false and the destructor does not unlock.
    FileLock(int fd, int operation) : fd_(fd) {
        while (::flock(fd_, operation) != 0) {
            if (errno != EINTR) {
                fd_ = -1;
                return;
            }
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_;
};

}  // namespace

// ViewAddress is non-null only after a successful Create; MapHandle closes the descriptor on its
// own destruction.
ClassFileMap::~ClassFileMap() {
    if (ViewAddress) ::munmap(ViewAddress, kChannelSize);
}

bool ClassFileMap::Create(std::string_view strName) {
    if (Usable()) return false;
    std::string folder = folder_;
    if (folder.empty()) {
        const auto runtime = RuntimeFolder();
        if (!runtime) return false;
        folder = *runtime;
    }
    // The folder is joined without a separator, so it must end in "/".
    const std::string path = folder + std::string(strName);
    // O_NOFOLLOW refuses a symbolic link as the last path component; mode 0600 matters only when
    // the file is created.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid()) return false;

    // The exclusive lock covers the checks, the resize and the mapping, so no reader sees the file
    // before it reaches full size.
    const FileLock lock(fd.Get(), LOCK_EX);
    if (!lock.Held()) return false;
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        return false;
    }
    // A fresh file grows to its size filled with zeros: a count of 0, the
    // empty channel. An existing area keeps its content.
    if (info.st_size < static_cast<off_t>(kChannelSize) &&
        ::ftruncate(fd.Get(), static_cast<off_t>(kChannelSize)) != 0) {
        return false;
    }
    void* view = ::mmap(nullptr, kChannelSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    if (view == MAP_FAILED) return false;
    ViewAddress = view;
    // The descriptor stays open because item and Exchange take their flock on it.
    MapHandle = std::move(fd);
    return true;
}

std::string ClassFileMap::item() const {
    if (!Usable()) return {};
    const FileLock lock(MapHandle.Get(), LOCK_SH);
    if (!lock.Held()) return {};
    return ReadChannelText(std::span<const unsigned char>(
        static_cast<const unsigned char*>(ViewAddress), kChannelSize));
}

bool ClassFileMap::item(std::string_view text) {
    return Exchange([&](std::string_view) { return std::string(text); });
}

bool ClassFileMap::Exchange(
    const std::function<std::optional<std::string>(std::string_view)>& change) {
    if (!Usable()) return false;
    const FileLock lock(MapHandle.Get(), LOCK_EX);
    if (!lock.Held()) return false;
    const std::span<unsigned char> area(static_cast<unsigned char*>(ViewAddress), kChannelSize);
    const auto replacement = change(ReadChannelText(area));
    // When change returns nothing, the area is left as it was and the call still succeeds.
    if (!replacement) return true;
    return WriteChannelText(area, *replacement);
}

}  // namespace tarnbrook
