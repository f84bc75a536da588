#include "server/server_settings.h"

#include "platform/atomic_file.h"
#include "platform/settings_text.h"

namespace tarnbrook {
namespace {

// Ports below 1024 need privileges on Linux; an ordinary user may open this one.
constexpr std::string_view kDefaultPort = "8080";

std::string DefaultSharedRoot(const std::string& programFolder) {
    return programFolder + "root/";
}

}  // namespace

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
    for (const auto& line : ParseSettingsLines(text)) {
        if (line.key == "portnum") {
            settings.Port = line.value;
        } else if (line.key == "rootpath") {
            settings.SharedRoot = line.value;
        }
    }
    // Values are not checked here: a bad port is caught when the service starts.
    if (settings.Port.empty()) settings.Port = kDefaultPort;
    if (settings.SharedRoot.empty()) settings.SharedRoot = DefaultSharedRoot(programFolder);
}

std::string FormatFileshareIni(const ServerSettings& settings) {
    return FormatSettingsLines({{"PortNum", settings.Port}, {"RootPath", settings.SharedRoot}});
}

ServerSettings LoadServerSettings(const std::string& programFolder, std::string_view siteAddress) {
    ServerSettings settings = DefaultServerSettings(programFolder, siteAddress);
    if (const auto text = ReadFile(programFolder + std::string(kSettingsFileName))) {
        ApplyFileshareIni(settings, *text, programFolder);
    }
    return settings;
}

Result<void> SaveServerSettings(const ServerSettings& settings, const std::string& programFolder) {
    return ReplaceFileAtomically(programFolder + std::string(kSettingsFileName),
                                 FormatFileshareIni(settings));
}

}  // namespace tarnbrook
