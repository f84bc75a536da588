// The text side of a folder's archive request: "?zip" as the whole query,
// which folders may be archived, and the archive's name.
#pragma once

#include <string>
#include <string_view>

namespace tarnbrook {

// True for the query "zip" (any letter case), as it came.
bool IsZipQuery(std::string_view rawQuery);

// True when a component of rel ("/"-separated, relative to the share) is a
// hidden name (begins with "."): such folders are never listed nor archived.
bool HasHiddenComponent(std::string_view rel);

// The archive's name: the folder's own last component ("/photos/" ->
// "photos"); "share" for the file system's root.
std::string ZipFolderName(std::string_view folder);

}  // namespace tarnbrook
