// The file behind an archive entry, checked against what the tree's scan saw:
// the same file (device and inode), size and modification time. An archive
// never carries bytes of a file that changed after its layout was made.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/unique_fd.h"
#include "server/zip/zip_layout.h"

namespace tarnbrook {

// True when the open file is still the entry's.
bool FileMatchesEntry(int fd, const ZipEntry& entry);

// The entry's file opened for reading; invalid when it is gone or changed.
UniqueFd OpenEntryFile(const ZipEntry& entry);

// Reads exactly length bytes at offset, appending them to out; false when
// the file ends early or fails.
bool ReadEntryBytes(int fd, std::uint64_t offset, std::size_t length, std::string& out);

// The CRC-32 of the whole file, read once; nothing when it changed meanwhile.
// Blocking: for a worker thread.
std::optional<std::uint32_t> ComputeEntryCrc(const ZipEntry& entry);

}  // namespace tarnbrook
