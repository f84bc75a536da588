// Pages the windows open in the browser: the vendor's site and the help.
#pragma once

#include <string>
#include <string_view>

namespace tarnbrook {

inline constexpr std::string_view kMyAddressPage = "/myip.php";
inline constexpr std::string_view kPluginDownloadPage = "/plugin/download.htm";
inline constexpr std::string_view kDownloadPage = "/download.htm";

// The site's address joined with a page path ("" for the home page), with
// one "/" between them.
std::string SitePageUrl(std::string_view siteAddress, std::string_view page);

// The help index shipped in the program folder (ending in "/").
inline std::string HelpIndexPath(const std::string& programFolder) {
    return programFolder + "help/index.html";
}

}  // namespace tarnbrook
