/*
 * Decides where uploads may land inside the shared folder and which request paths name a file
 * there. FindUploadArea and PrepareUploadFolder resolve links with realpath and accept a folder
 * only when its real path starts with the share's real path. FindUploadArea only looks, while
 * PrepareUploadFolder also creates missing folders and gives its refusals in words.
 * MatchUploadTarget then works on text alone, comparing a request path with the area's path inside
 * the share.
 */
#include "server/uploads/upload_area.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/ascii.h"
#include "plugins/plugin_table.h"
#include "server/uploads/upload_name.h"

namespace tarnbrook {
namespace {

std::optional<std::string> RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    std::string text(real.get());
    // The trailing slash makes the prefix tests compare whole folder names: "/srv/share/" is not a
    // prefix of "/srv/shared/".
    if (!text.ends_with('/')) text += '/';
    return text;
}

}  // namespace

std::optional<UploadArea> FindUploadArea(const std::string& uploadFolder,
                                         const std::string& sharedRoot) {
    // An empty upload folder means uploads are off.
    if (uploadFolder.empty() || sharedRoot.empty()) return std::nullopt;
    std::string wanted = uploadFolder;
    if (!wanted.starts_with('/')) {
        wanted = sharedRoot;
        if (!wanted.ends_with('/')) wanted += '/';
        wanted += uploadFolder;
    }
    const auto share = RealPath(sharedRoot);
    const auto folder = RealPath(wanted);
    // Both paths must exist. rel is whatever follows the share's prefix, which is "" when the
    // folder is the share itself.
    if (!share || !folder || !folder->starts_with(*share)) return std::nullopt;
    return UploadArea{*folder, folder->substr(share->size())};
}

std::optional<std::string> PrepareUploadFolder(const std::string& dir,
                                               const std::string& sharedRoot, std::string* why) {
    auto fail = [&](std::string text) -> std::optional<std::string> {
        if (why) *why = std::move(text);
        return std::nullopt;
    };
    const auto share = RealPath(sharedRoot);
    if (!share) return fail("The shared folder " + sharedRoot + " does not exist.");
    if (dir.empty()) return fail("The upload folder needs a name.");
    // share already ends in "/", so a relative dir joins it directly.
    const std::string wanted = dir.starts_with('/') ? dir : *share + dir;
    std::error_code error;
    // Nothing is made outside the share: the path is checked before and after.
    const auto planned = std::filesystem::weakly_canonical(wanted, error);
    // weakly_canonical resolves the part that exists and normalises "..", so a folder such as
    // "../elsewhere" is refused before anything is created.
    if (!error && !(planned.string() + "/").starts_with(*share)) {
        return fail("The upload folder " + planned.string() + " is not inside the shared folder " +
                    *share + ".");
    }
    // Errors here are not reported at once. The test after realpath decides, and error, if either
    // call set it, adds its message.
    std::filesystem::create_directories(wanted, error);
    const auto folder = RealPath(wanted);
    if (!folder || !std::filesystem::is_directory(*folder, error)) {
        return fail("The upload folder " + wanted + " cannot be made" +
                    (error ? ": " + error.message() : std::string()) + ".");
    }
    // The check runs again on the real path, because links in what now exists may lead out of the
    // share.
    if (!folder->starts_with(*share))
        return fail("The upload folder " + *folder + " is not inside the shared folder " + *share +
                    ".");
    return *folder;
}

UploadTarget MatchUploadTarget(std::string_view rel, std::string_view areaRel) {
    UploadTarget target;
    // Example: with areaRel "Drop/", rel "drop/a.txt" leaves rest "a.txt". rel "docs/a" is
    // Outside, and so is any rel shorter than areaRel.
    if (rel.size() < areaRel.size() || !EqualsIgnoringCase(rel.substr(0, areaRel.size()), areaRel))
        return target;
    const std::string_view rest = rel.substr(areaRel.size());
    if (rest.empty()) {
        target.kind = UploadTarget::Kind::Folder;
        return target;
    }
    target.kind = UploadTarget::Kind::Refused;
    // A slash in rest means a path below the upload folder, such as "drop/sub/a.txt".
    if (rest.find('/') != std::string_view::npos) {
        target.status = 403;
        return target;
    }
    auto name = CleanUploadName(rest);
    if (!name) {
        target.status = 400;
        return target;
    }
    // Only when uploads land in the share's root can a name collide with the plug-ins area.
    if (areaRel.empty() && EqualsIgnoringCase(*name, kPluginsName)) {
        target.status = 403;
        return target;
    }
    target.kind = UploadTarget::Kind::Name;
    target.name = std::move(*name);
    return target;
}

}  // namespace tarnbrook
