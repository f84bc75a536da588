// The program folder of an installed tarnbrook. The programs keep their
// settings, answer files and day logs in their own folder, which a package
// installs read-only; so each user runs from a writable folder of their own
// under $XDG_DATA_HOME/tarnbrook/, prepared from the installed one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnbrook {

// A file in the installed folder carrying this name marks it as the package
// manager's: users run from their own folder even where they could write
// into it (root does).
inline constexpr std::string_view kPackagedMarker = "packaged";

// The user's program folder, ending in "/": $XDG_DATA_HOME/tarnbrook/, else
// HOME/.local/share/tarnbrook/. A relative or empty XDG_DATA_HOME counts as
// unset; nothing when HOME is empty or relative too.
std::optional<std::string> UserProgramFolderPath(std::string_view xdgDataHome,
                                                 std::string_view home);

// What is known of one file when the user's folder is brought up to date.
struct FileFacts {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds since the epoch
    bool program = false;       // executable by its owner
};

enum class CopyAction { Copy, Replace, Keep };

// The step for one installed file given what the user's folder holds at its
// place (nothing when missing). A missing file is copied; an installed
// program replaces a copy that differs from it, so that an upgrade reaches
// the user; every other file, such as a setting.ini the owner has changed,
// is kept.
CopyAction ChooseCopyAction(const FileFacts& installed, const std::optional<FileFacts>& present);

// True when users run from their own folder rather than from
// `programFileFolder`: it cannot be written, or it carries the packaged
// marker.
bool UsesUserProgramFolder(const std::string& programFileFolder);

// Creates or brings up to date the user's folder `userFolder` from the
// installed `installedFolder` (both ending in "/"): root/ (the demo share) is
// copied when missing, help/ is linked to the installed help, and every file
// of Plugins/ follows ChooseCopyAction. Programs are copied, not linked, so
// that a plug-in started from the user's folder finds that folder as its
// own. False, with the reason in *error, when the folder cannot be prepared.
bool PrepareUserProgramFolder(const std::string& installedFolder, const std::string& userFolder,
                              std::string* error);

// The program folder when none is given: `programFileFolder` itself, or the
// user's folder (from the environment), prepared. Nothing, with the reason in
// *error, when the user's folder is needed but cannot be had.
std::optional<std::string> DefaultProgramFolder(const std::string& programFileFolder,
                                                std::string* error);

}  // namespace tarnbrook
