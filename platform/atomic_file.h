// Whole-file reads and writes. A write goes to a temporary file in the same
// folder, is flushed and renamed over the target, so a crash never leaves half
// a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tarnbrook {

// Who may read a written file. The file is replaced, not rewritten, so an
// existing file takes the mode of each new write.
enum class FileAccess {
    Shared,     // 0644: anyone on the machine may read it
    OwnerOnly,  // 0600: for files that hold a secret, such as a password's hash
};

// Writes content to path through a temporary file renamed into place; on an
// error the target is as it was and no temporary is left.
Result<void> ReplaceFileAtomically(const std::string& path, std::string_view content,
                                   FileAccess access = FileAccess::Shared);
// The whole file, or the error that stopped the open or a read.
Result<std::string> ReadFile(const std::string& path);

// True for the name of a temporary file that ReplaceFileAtomically makes for
// a target named targetName: the target's name, "." and six letters or digits.
bool IsAtomicTemporaryOf(std::string_view name, std::string_view targetName);
// True for a name that may be such a temporary of any target.
bool IsAtomicTemporaryName(std::string_view name);
// Removes the temporaries of path that writes cut short (a crash, a power
// cut) left behind. Call it only while nothing writes path. Returns how many
// were removed.
std::size_t RemoveStaleTemporaries(const std::string& path);

}  // namespace tarnbrook
