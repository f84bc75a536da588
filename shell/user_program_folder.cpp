/*
 * Chooses where the program runs from and, when that is a folder of the user's own, builds it from
 * the installed folder. DefaultProgramFolder checks UsesUserProgramFolder, takes the path from
 * XDG_DATA_HOME or HOME, then calls PrepareUserProgramFolder. That function creates the folder,
 * copies root/ once, links help/ and walks Plugins/, where each file gets a ChooseCopyAction step,
 * copied by copy-and-rename. The first failure stops the work and is returned as text through the
 * error pointer.
 */
#include "shell/user_program_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tarnbrook {
namespace {

namespace fs = std::filesystem;

// An empty path becomes "/".
std::string WithTrailingSlash(std::string_view path) {
    std::string text(path);
    if (!text.ends_with('/')) text += '/';
    return text;
}

// What the user's folder holds at one place.
enum class Found { Nothing, RegularFile, SomethingElse };

// lstat does not follow links, so a symbolic link counts as SomethingElse. The facts are filled
// only for a regular file.
Found Look(const fs::path& path, FileFacts* facts) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Found::Nothing;
    if (!S_ISREG(st.st_mode)) return Found::SomethingElse;
    facts->size = static_cast<std::uint64_t>(st.st_size);
    facts->modified = st.st_mtime;
    facts->program = (st.st_mode & S_IXUSR) != 0;
    return Found::RegularFile;
}

// Always returns false, so a caller can return its result directly; a null error pointer just
// drops the text.
bool Fail(std::string* error, const std::string& what, const std::error_code& ec) {
    if (error) *error = what + ": " + ec.message();
    return false;
}

// Copies beside the target and renames over it, so that a program running
// from the old copy goes on undisturbed and no half file is ever seen. The
// copy keeps the installed file's time, by which the next run knows it.
bool CopyInPlace(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    fs::path scratch = to;
    // The process id in the scratch name keeps two processes preparing the same folder from
    // writing the same scratch file.
    scratch += ".new-" + std::to_string(::getpid());
    fs::copy_file(from, scratch, fs::copy_options::overwrite_existing, ec);
    fs::file_time_type modified;
    // Each step runs only if every step before it succeeded; the first error code is the one
    // reported.
    if (!ec) modified = fs::last_write_time(from, ec);
    if (!ec) fs::last_write_time(scratch, modified, ec);
    if (!ec) fs::rename(scratch, to, ec);
    if (ec) {
        std::error_code ignored;
        // The scratch file is removed on any failure, and a failure to remove it is not reported.
        fs::remove(scratch, ignored);
        return Fail(error, "cannot copy " + from.string() + " to " + to.string(), ec);
    }
    return true;
}

bool PreparePlugins(const fs::path& installed, const fs::path& user, std::string* error) {
    std::error_code ec;
    // The user's Plugins folder is created even when the installed folder has none.
    fs::create_directories(user, ec);
    if (ec) return Fail(error, "cannot create " + user.string(), ec);
    if (!fs::is_directory(installed, ec)) return true;
    // The walk stops on the first read error, which is reported after the loop.
    for (auto it = fs::recursive_directory_iterator(installed, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // For example, installed/Plugins/a/b maps to user/Plugins/a/b.
        const fs::path target = user / it->path().lexically_relative(installed);
        if (it->is_directory()) {
            fs::create_directories(target, ec);
            if (ec) return Fail(error, "cannot create " + target.string(), ec);
            continue;
        }
        FileFacts installedFacts;
        // Installed entries that are not regular files, symbolic links among them, are not copied.
        if (Look(it->path(), &installedFacts) != Found::RegularFile) continue;
        FileFacts presentFacts;
        const Found present = Look(target, &presentFacts);
        // Whatever the owner put where a file would go stays.
        if (present == Found::SomethingElse) continue;
        // Present facts are passed only for a regular file; a missing file gets nullopt and so is
        // copied.
        const auto action = ChooseCopyAction(installedFacts, present == Found::RegularFile
                                                                 ? std::optional(presentFacts)
                                                                 : std::nullopt);
        // Copy and Replace both go through CopyInPlace.
        if (action != CopyAction::Keep && !CopyInPlace(it->path(), target, error)) return false;
    }
    if (ec) return Fail(error, "cannot read " + installed.string(), ec);
    return true;
}

}  // namespace

std::optional<std::string> UserProgramFolderPath(std::string_view xdgDataHome,
                                                 std::string_view home) {
    // For example, "/x" gives "/x/tarnbrook/", and HOME "/home/u" gives
    // "/home/u/.local/share/tarnbrook/".
    if (xdgDataHome.starts_with('/')) return WithTrailingSlash(xdgDataHome) + "tarnbrook/";
    if (home.starts_with('/')) return WithTrailingSlash(home) + ".local/share/tarnbrook/";
    return std::nullopt;
}

CopyAction ChooseCopyAction(const FileFacts& installed, const std::optional<FileFacts>& present) {
    if (!present) return CopyAction::Copy;
    // A change in either size or time counts. CopyInPlace copies the installed time, so an
    // untouched copy compares equal on the next run.
    const bool differs = present->size != installed.size || present->modified != installed.modified;
    // A file that is not a program is kept even when it differs, so the owner's edits survive.
    return installed.program && differs ? CopyAction::Replace : CopyAction::Keep;
}

bool UsesUserProgramFolder(const std::string& programFileFolder) {
    std::error_code ec;
    // The marker wins even over a writable folder.
    if (fs::exists(fs::path(programFileFolder) / kPackagedMarker, ec)) return true;
    return ::access(programFileFolder.c_str(), W_OK) != 0;
}

bool PrepareUserProgramFolder(const std::string& installedFolder, const std::string& userFolder,
                              std::string* error) {
    const fs::path installed(installedFolder);
    const fs::path user(userFolder);
    std::error_code ec;
    // The user folder must exist before root/, help/ and Plugins/ are placed in it.
    fs::create_directories(user, ec);
    if (ec) return Fail(error, "cannot create " + user.string(), ec);

    // The demo share, once: after that root/ is the owner's.
    FileFacts unused;
    // Anything at user/root, even a dangling link, blocks the copy, since Look uses lstat.
    if (fs::is_directory(installed / "root", ec) &&
        Look(user / "root", &unused) == Found::Nothing) {
        fs::copy(installed / "root", user / "root",
                 fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
        if (ec) return Fail(error, "cannot copy the demo share to " + (user / "root").string(), ec);
    }
    // The help follows the installed program through upgrades.
    if (fs::is_directory(installed / "help", ec) &&
        Look(user / "help", &unused) == Found::Nothing) {
        // Created only when nothing is at user/help; an existing entry, link or not, is left as it
        // is.
        fs::create_directory_symlink(installed / "help", user / "help", ec);
        if (ec) return Fail(error, "cannot link " + (user / "help").string(), ec);
    }
    return PreparePlugins(installed / "Plugins", user / "Plugins", error);
}

std::optional<std::string> DefaultProgramFolder(const std::string& programFileFolder,
                                                std::string* error) {
    // A writable folder without the marker is used as it is, and nothing is prepared.
    if (!UsesUserProgramFolder(programFileFolder)) return programFileFolder;
    const char* xdgDataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // An unset variable becomes "", which UserProgramFolderPath treats like a relative one.
    const auto folder = UserProgramFolderPath(xdgDataHome ? xdgDataHome : "", home ? home : "");
    if (!folder) {
        if (error) {
            *error = programFileFolder +
                     " cannot be written and there is no home folder for a program folder of "
                     "your own: set HOME or XDG_DATA_HOME";
        }
        return std::nullopt;
    }
    std::string reason;
    if (!PrepareUserProgramFolder(programFileFolder, *folder, &reason)) {
        // The reason from the preparation follows the folder's path in the message.
        if (error) *error = "cannot prepare the program folder " + *folder + ": " + reason;
        return std::nullopt;
    }
    return folder;
}

}  // namespace tarnbrook
