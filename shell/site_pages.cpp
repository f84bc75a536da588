#include "shell/site_pages.h"

namespace tarnbrook {

std::string SitePageUrl(std::string_view siteAddress, std::string_view page) {
    std::string url(siteAddress);
    while (url.ends_with('/')) url.pop_back();
    if (page.empty()) return url + "/";
    if (!page.starts_with('/')) url += '/';
    return url + std::string(page);
}

}  // namespace tarnbrook
