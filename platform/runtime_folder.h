// Where this user's programs meet: the private runtime folder that holds the
// message channel and the window directory, and the folder of the running
// program, which holds its own files.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/result.h"

namespace tarnbrook {

// The runtime folder's path, ending in "/": $TARNBROOK_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/tarnbrook, else /tmp/tarnbrook-<uid>. Empty variables count
// as unset.
std::string ChooseRuntimeFolder(std::string_view tarnbrookRuntimeDir,
                                std::string_view xdgRuntimeDir, uid_t uid);

// Creates the folder with mode 0700 when it is missing (not its parents) and
// checks it: a real folder, owned by this user, writable by nobody else.
// The error of mkdir or lstat, ENOTDIR for something else than a folder,
// EPERM for a folder of another user or one that others may write to.
Result<void> EnsurePrivateFolder(const std::string& path);

// The runtime folder of this process's environment, made and checked; the
// error that refused it otherwise.
Result<std::string> RuntimeFolder();

// The folder of a program file's path, ending in "/"; a path that already ends
// with one ("/") gets no second.
std::string FolderOfProgramFile(std::string_view programPath);

// The folder of the running program file, ending in "/".
std::string RunningProgramFolder();

}  // namespace tarnbrook
