/*
 * Opens and reads an entry's file only while fstat still reports the device, inode, size and
 * modification time recorded in the entry. OpenEntryFile checks once after opening.
 * ComputeEntryCrc reads the file in pread chunks of up to 1 MiB, feeds each chunk to zlib's crc32,
 * and checks the file again at the end, so a file that changed mid-read yields no CRC.
 */
#include "server/zip/zip_entry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <string>

#include "server/share/listing_cache.h"

namespace tarnbrook {
namespace {

constexpr std::size_t kReadSize = 1 << 20;

}  // namespace

bool FileMatchesEntry(int fd, const ZipEntry& entry) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_dev) == entry.device &&
           static_cast<std::uint64_t>(st.st_ino) == entry.inode &&
           static_cast<std::uint64_t>(st.st_size) == entry.size &&
           ModifiedNanoseconds(st) == entry.modifiedNs;
}

UniqueFd OpenEntryFile(const ZipEntry& entry) {
    UniqueFd file(::open(entry.local.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // A file that was replaced or modified since the scan is closed here, so the caller gets the
    // same invalid descriptor as for a missing file.
    if (file && !FileMatchesEntry(file.Get(), entry)) file.Reset();
    return file;
}

bool ReadEntryBytes(int fd, std::uint64_t offset, std::size_t length, std::string& out) {
    const std::size_t start = out.size();
    // Grows out first and reads straight into the new tail, at absolute offsets, so the
    // descriptor's own position is not used or moved.
    out.resize(start + length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out.data() + start + done, length - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero-byte read means the file ended early. On that or any error, out shrinks back
            // to its old size, so it never keeps a partial chunk.
            out.resize(start);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::uint32_t> ComputeEntryCrc(const ZipEntry& entry) {
    UniqueFd file = OpenEntryFile(entry);
    if (!file) return std::nullopt;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::string buffer;
    buffer.reserve(kReadSize);
    for (std::uint64_t offset = 0; offset < entry.size;) {
        // Each read takes the lesser of 1 MiB and what is left; for example, a 2.5 MiB file is
        // read as 1, 1 and 0.5 MiB.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kReadSize, entry.size - offset));
        buffer.clear();
        if (!ReadEntryBytes(file.Get(), offset, n, buffer)) return std::nullopt;
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
        offset += n;
    }
    // Changed while it was read: the CRC may describe neither version.
    if (!FileMatchesEntry(file.Get(), entry)) return std::nullopt;
    return static_cast<std::uint32_t>(crc);
}

}  // namespace tarnbrook
