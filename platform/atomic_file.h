// Whole-file reads and writes. A write goes to a temporary file in the same
// folder, is flushed and renamed over the target, so a crash never leaves half
// a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnbrook {

bool WriteFileAtomically(const std::string& path, std::string_view content);
// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace tarnbrook
