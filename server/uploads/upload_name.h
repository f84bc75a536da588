// Names of uploaded files: what a visitor's name becomes on disk. Pure text;
// the upload folder itself decides which of the names are free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnbrook {

// Longest file name the disk takes, in bytes of UTF-8.
inline constexpr std::size_t kLongestUploadName = 255;

// The name a visitor gave, made safe to create inside the upload folder, or
// nothing when nothing usable is left. A browser's path ("C:\x\a.jpg",
// "dir/a.jpg") keeps its last part; control characters go; leading dots and
// blanks go (no hidden entries); trailing blanks and dots go; bytes that are
// not UTF-8 become "_"; a name over 255 bytes is shortened before its
// extension, never inside a character. "." and ".." leave nothing.
std::optional<std::string> CleanUploadName(std::string_view given);

// The name with " (n)" before its extension: "a.jpg" -> "a (2).jpg",
// "b.tar.gz" -> "b (2).tar.gz", "README" -> "README (2)", kept within 255
// bytes by shortening the part before the extension.
std::string NumberedName(std::string_view name, int number);

// The hidden name under which an upload to `name` grows until it is whole.
// The same name always maps to the same partial file, so an interrupted
// upload can be found again and continued.
std::string PartialUploadName(std::string_view name);
// Whether a folder entry is such a partial file (never listed nor served).
bool IsPartialUploadName(std::string_view entry);

}  // namespace tarnbrook
