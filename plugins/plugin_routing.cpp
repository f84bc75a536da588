/*
 * Decides from text alone how paths in the plug-ins area are handled. MapPluginPath tells whether
 * a decoded path lies in the area. ResolvePluginRequest turns a folder URL into a listing, or into
 * a plug-in's answer with its program, argument and answer file. CheckPluginFile and
 * AnswerFileMaySend filter which files may go out, both through one hidden-extension table. With
 * EnablePlugin off, no path is in the area and every file passes the check.
 */
#include "plugins/plugin_routing.h"

#include <algorithm>
#include <array>

#include "platform/ascii.h"

namespace tarnbrook {
namespace {

// Compared against the lowered suffix from the last dot, so every entry must stay lower case with
// its leading dot.
constexpr std::array<std::string_view, 13> kHiddenPluginExtensions = {
    ".ini", ".tbk", ".mdb", ".xml", ".cfg", ".exe", ".bat",
    ".vbs", ".com", ".pif", ".log", ".dat", ".db"};

bool HasHiddenExtension(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    // A name whose only dot is its first character, such as ".ini", counts as having no extension
    // here.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string extension = AsciiLowered(fileName.substr(dot));
    return std::find(kHiddenPluginExtensions.begin(), kHiddenPluginExtensions.end(), extension) !=
           kHiddenPluginExtensions.end();
}

}  // namespace

// Only the last path component is judged. "x.tbk" passes through IsPageAnswer, but "x.TBK" fails
// that exact test and is then refused as hidden.
bool AnswerFileMaySend(std::string_view answerFile) {
    const auto slash = answerFile.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? answerFile : answerFile.substr(slash + 1);
    return IsPageAnswer(name) || !HasHiddenExtension(name);
}

// A rel without '/' matches only the area name itself, giving rest "". Otherwise rel must start
// with the name plus '/', and rest keeps the remainder in its original case.
PluginAreaPath MapPluginPath(std::string_view rel, const PluginList& plugins) {
    if (!plugins.EnablePlugin) return {};
    const std::string area = AsciiLowered(kPluginsName);
    if (rel.find('/') == std::string_view::npos) {
        if (EqualsIgnoringCase(rel, area)) return {true, ""};
        return {};
    }
    if (!StartsWithIgnoringCase(rel, area + "/")) return {};
    return {true, std::string(rel.substr(area.size() + 1))};
}

PluginRequest ResolvePluginRequest(std::string_view urlPath, std::string_view query,
                                   const PluginList& plugins) {
    PluginRequest request;
    if (!plugins.EnablePlugin) return request;
    const std::string areaPath = "/" + std::string(kPluginsName) + "/";
    // The area folder itself is listed, never run.
    if (EqualsIgnoringCase(urlPath, areaPath)) {
        request.kind = PluginRequest::Kind::ListFolder;
        return request;
    }
    // Table order decides: the first plug-in whose own folder URL matches wins. A deeper path
    // below a plug-in's folder is listed instead of run.
    for (std::size_t i = 0; i < plugins.PluginTable.size(); ++i) {
        const PluginEntry& entry = plugins.PluginTable[i];
        const std::string own = areaPath + entry.FolderName + "/";
        if (!EqualsIgnoringCase(urlPath, own)) {
            if (StartsWithIgnoringCase(urlPath, own)) {
                request.kind = PluginRequest::Kind::ListFolder;
                return request;
            }
            continue;
        }
        request.kind = PluginRequest::Kind::Answer;
        request.entry = i;
        const std::string folder = plugins.PluginsFolder + "/" + entry.FolderName + "/";
        request.answerFile = folder + entry.ReturnFile;
        // With no StartFile the answer file is sent as it lies, and start stays Nothing.
        if (entry.StartFile.empty()) return request;
        request.program = folder + entry.StartFile;
        if (entry.IsPerRequest()) {
            request.start = PluginRequest::Start::PerRequest;
            request.argument = std::string(query);
            // Exactly these two queries, case-sensitive, run the program with no argument.
            if (request.argument == "/About" || request.argument == "/Config") {
                request.argument.clear();
            }
        } else if (entry.IsResident() && entry.ProcessId.empty()) {
            request.start = PluginRequest::Start::Resident;
        }
        return request;
    }
    return request;
}

bool CheckPluginFile(std::string_view localPath, const PluginList& plugins) {
    return CheckPluginFile(localPath, plugins, plugins.PluginsFolder);
}

bool CheckPluginFile(std::string_view localPath, const PluginList& plugins,
                     std::string_view pluginsFolder) {
    if (!plugins.EnablePlugin) return true;
    // Both sides are lowered, so the folder is found in any letter case. ASCII lowering keeps
    // lengths, so `at` also indexes localPath. A path not containing the folder is outside the
    // area and allowed.
    const std::string prefix = AsciiLowered(std::string(pluginsFolder) + "/");
    const std::string path = AsciiLowered(localPath);
    const auto at = path.find(prefix);
    if (at == std::string::npos) return true;
    const std::string_view below = std::string_view(localPath).substr(at + prefix.size());
    const auto slash = below.find('/');
    if (slash == std::string_view::npos) return false;  // directly in the plug-ins folder
    const std::string_view folderName = below.substr(0, slash);
    const bool known = std::any_of(
        plugins.PluginTable.begin(), plugins.PluginTable.end(),
        [&](const PluginEntry& e) { return EqualsIgnoringCase(e.FolderName, folderName); });
    if (!known) return false;
    // Any plug-in's start file name is refused in every plug-in folder, not only in its own, e.g.
    // a file named like A's program inside B's folder.
    const std::string fileName = AsciiLowered(localPath.substr(localPath.rfind('/') + 1));
    for (const PluginEntry& e : plugins.PluginTable) {
        if (!e.StartFile.empty() && EqualsIgnoringCase(e.StartFile, fileName)) return false;
    }
    return !HasHiddenExtension(fileName);
}

}  // namespace tarnbrook
