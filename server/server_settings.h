// The server's settings record and its file fileshare.ini.
#pragma once

#include "platform/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pages/templates.h"

namespace tarnbrook {

// The settings file's name in the program folder.
inline constexpr std::string_view kSettingsFileName = "fileshare.ini";

// Which set of generated pages visitors get: the classic pages, or the
// modern set (breadcrumb, sorting, dark look, previews in the browser).
enum class PageStyle { Classic, Modern };

std::string_view PageStyleName(PageStyle style);  // "classic", "modern"
// "classic" or "modern" in any letter case; nothing for anything else.
std::optional<PageStyle> ParsePageStyle(std::string_view text);

struct ServerSettings {
    // 8080: ports below 1024 need privileges on Linux.
    std::string Port = "8080";
    std::string SharedRoot;  // ends with "/"
    int MaxConnections = 100;
    int MaxConnectionsPerAddress = 10;
    int DownloadPace = 6;  // timer units of 50 ms
    PageFrame Frame;       // PageTheme, ShowHeadTable, ShowFootTable, HeadLink, FootLink
    bool SkipHiddenEntries = true;
    bool SelectFirstAddress = true;
    PageStyle Style = PageStyle::Classic;  // PageStyle= in fileshare.ini
    // The share password as a salted hash (never the password itself); empty:
    // the share is open to everyone.
    std::string PasswordHash;
    // An address whose X-Forwarded-For names the real client; empty: none.
    std::string TrustedProxy;
    // Where visitors' uploads land: a folder inside the share (links
    // resolved); empty: uploads are off.
    std::string UploadFolder;
    std::uint64_t UploadLargestFile = 0;                // bytes; 0: no limit
    std::uint64_t UploadKeepFree = 1024 * 1024 * 1024;  // bytes the disk keeps free
    // Links in the share whose targets lie outside it are served too; off,
    // they are neither listed, served nor archived.
    bool FollowOutsideLinks = false;
};

// Defaults for a program folder (ending in "/"): port 8080, share "<folder>root/".
ServerSettings DefaultServerSettings(const std::string& programFolder,
                                     std::string_view siteAddress);
// Applies the PortNum, RootPath, PageStyle, Password, TrustedProxy,
// Upload... and FollowOutsideLinks lines of fileshare.ini text, then fills
// empty values with the defaults.
void ApplyFileshareIni(ServerSettings& settings, std::string_view text,
                       const std::string& programFolder);
// "PortNum=..." and "RootPath=..." with CR LF, then the other lines only
// when they differ from the defaults.
std::string FormatFileshareIni(const ServerSettings& settings);

// Defaults, then fileshare.ini of the program folder when it can be read.
ServerSettings LoadServerSettings(const std::string& programFolder, std::string_view siteAddress);
// Writes fileshare.ini atomically, readable by the owner alone; false when it
// could not be written.
Result<void> SaveServerSettings(const ServerSettings& settings, const std::string& programFolder);

}  // namespace tarnbrook
