/*
 * Builds the server's settings record: defaults for a program folder, then the lines of
 * fileshare.ini laid over them, and turns the record back into text that is written in one atomic
 * replace. LoadServerSettings runs DefaultServerSettings and then ApplyFileshareIni.
 * SaveServerSettings writes what FormatFileshareIni makes, which leaves out each optional value
 * equal to its default, so reading the file back over fresh defaults gives the same record.
 */
#include "server/server_settings.h"

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/settings_text.h"

namespace tarnbrook {
namespace {

// Ports below 1024 need privileges on Linux; an ordinary user may open this one.
constexpr std::string_view kDefaultPort = "8080";

// One GiB (1,073,741,824 bytes), the same as the record's own default for UploadKeepFree;
// ApplyFileshareIni falls back to it and FormatFileshareIni leaves the line out when the value
// equals it.
constexpr std::uint64_t kDefaultKeepFree = 1024 * 1024 * 1024;

// A count of bytes as fileshare.ini holds it: plain decimal digits.
std::optional<std::uint64_t> ByteCount(std::string_view text) {
    std::uint64_t value = 0;
    // More than 19 digits is refused so the sum cannot overflow: the largest 19-digit number,
    // 9,999,999,999,999,999,999, is below 2^64 (about 1.8e19). An empty text is refused as well.
    if (text.empty() || text.size() > 19) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Example: "4096" runs through 4, 40, 409, 4096. A sign, a space or any other character
        // refuses the whole text.
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string DefaultSharedRoot(const std::string& programFolder) {
    return programFolder + "root/";
}

}  // namespace

// Any style but Modern is named "classic".
std::string_view PageStyleName(PageStyle style) {
    return style == PageStyle::Modern ? "modern" : "classic";
}

std::optional<PageStyle> ParsePageStyle(std::string_view text) {
    if (EqualsIgnoringCase(text, "classic")) return PageStyle::Classic;
    if (EqualsIgnoringCase(text, "modern")) return PageStyle::Modern;
    return std::nullopt;
}

ServerSettings DefaultServerSettings(const std::string& programFolder,
                                     std::string_view siteAddress) {
    ServerSettings settings;
    settings.Port = kDefaultPort;
    settings.SharedRoot = DefaultSharedRoot(programFolder);
    settings.Frame = DefaultPageFrame(siteAddress);
    return settings;
}

void ApplyFileshareIni(ServerSettings& settings, std::string_view text,
                       const std::string& programFolder) {
    // Each recognised key overwrites its field, so a key given twice keeps its last value; keys
    // not named here are passed over.
    for (const auto& line : ParseSettingsLines(text)) {
        if (line.key == "portnum") {
            settings.Port = line.value;
        } else if (line.key == "rootpath") {
            settings.SharedRoot = line.value;
        } else if (line.key == "pagestyle") {
            // An unknown style keeps the classic pages rather than failing the start.
            settings.Style = ParsePageStyle(line.value).value_or(PageStyle::Classic);
        } else if (line.key == "password") {
            settings.PasswordHash = line.value;
        } else if (line.key == "trustedproxy") {
            settings.TrustedProxy = line.value;
        } else if (line.key == "uploadfolder") {
            settings.UploadFolder = line.value;
        } else if (line.key == "uploadlargestfile") {
            // Text that is not plain digits, or is longer than 19, becomes 0, which the record
            // takes as no limit.
            settings.UploadLargestFile = ByteCount(line.value).value_or(0);
        } else if (line.key == "uploadkeepfree") {
            // A bad value falls back to the one-GiB default rather than to 0.
            settings.UploadKeepFree = ByteCount(line.value).value_or(kDefaultKeepFree);
        } else if (line.key == "followoutsidelinks") {
            // Anything but a clear yes keeps links inside the share.
            settings.FollowOutsideLinks = ParseSettingsBoolean(line.value).value_or(false);
        }
    }
    // Values are not checked here: a bad port is caught when the service starts.
    if (settings.Port.empty()) settings.Port = kDefaultPort;
    // An empty RootPath line counts like a missing one and gives back "<folder>root/".
    if (settings.SharedRoot.empty()) settings.SharedRoot = DefaultSharedRoot(programFolder);
}

std::string FormatFileshareIni(const ServerSettings& settings) {
    // PortNum and RootPath are written whatever their values; each line after them only when it
    // differs from its default.
    std::vector<std::pair<std::string, std::string>> lines = {{"PortNum", settings.Port},
                                                              {"RootPath", settings.SharedRoot}};
    if (settings.Style != PageStyle::Classic) {
        lines.push_back({"PageStyle", std::string(PageStyleName(settings.Style))});
    }
    if (!settings.PasswordHash.empty()) lines.push_back({"Password", settings.PasswordHash});
    if (!settings.TrustedProxy.empty()) lines.push_back({"TrustedProxy", settings.TrustedProxy});
    if (!settings.UploadFolder.empty()) lines.push_back({"UploadFolder", settings.UploadFolder});
    if (settings.UploadLargestFile != 0) {
        lines.push_back({"UploadLargestFile", std::to_string(settings.UploadLargestFile)});
    }
    if (settings.UploadKeepFree != kDefaultKeepFree) {
        lines.push_back({"UploadKeepFree", std::to_string(settings.UploadKeepFree)});
    }
    if (settings.FollowOutsideLinks) {
        lines.push_back({"FollowOutsideLinks", std::string(FormatSettingsBoolean(true))});
    }
    return FormatSettingsLines(lines);
}

ServerSettings LoadServerSettings(const std::string& programFolder, std::string_view siteAddress) {
    ServerSettings settings = DefaultServerSettings(programFolder, siteAddress);
    // A missing or unreadable file leaves the defaults as they are.
    if (const auto text = ReadFile(programFolder + std::string(kSettingsFileName))) {
        ApplyFileshareIni(settings, *text, programFolder);
    }
    return settings;
}

Result<void> SaveServerSettings(const ServerSettings& settings, const std::string& programFolder) {
    // It holds the share password's hash: for the owner's eyes only.
    return ReplaceFileAtomically(programFolder + std::string(kSettingsFileName),
                                 FormatFileshareIni(settings), FileAccess::OwnerOnly);
}

}  // namespace tarnbrook
