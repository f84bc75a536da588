// The header block of a folder's archive: a download named after the folder,
// with its validator, so that an interrupted archive can be resumed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pages/http_headers.h"

namespace tarnbrook {

// "photos" -> the disposition line of "photos.zip" (DispositionLine).
std::string ZipDispositionLine(std::string_view folderName);

// 200 with the whole archive, or 206 with part of it.
std::string BuildZipHeaders(std::string_view folderName, std::uint64_t archiveSize,
                            std::optional<ByteSpan> part, std::string_view entityTag,
                            std::string_view date);

// 304: the visitor's copy of the archive is current.
std::string BuildZipNotModified(std::string_view entityTag, std::string_view date);

// Whether a Range may be honoured: no If-Range, or one naming this very
// archive (a date never does: an archive has no modification time).
bool IfRangeAllowsPart(const std::optional<std::string>& ifRange, std::string_view entityTag);

}  // namespace tarnbrook
