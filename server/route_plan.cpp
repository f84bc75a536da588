/*
 * Sorts a normalised request path into a built-in resource (one of the two style sheets or a
 * numbered icon, matched in any letter case) or a path inside the share. For a share path it
 * derives the listing address, ending in "/", and the path relative to the share.
 */
#include "server/route_plan.h"

#include <charconv>

#include "pages/modern_look.h"
#include "pages/templates.h"
#include "platform/ascii.h"

namespace tarnbrook {
namespace {

// n for "/icon<n>.gif" (any letter case) with n in 1..23, else 0.
int BuiltinIconNumber(std::string_view path) {
    constexpr std::string_view prefix = "/icon", suffix = ".gif";
    if (path.size() < prefix.size() + suffix.size()) return 0;
    if (!StartsWithIgnoringCase(path, prefix) ||
        !EqualsIgnoringCase(path.substr(path.size() - suffix.size()), suffix))
        return 0;
    const auto digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    // Only one or two digits with no leading zero are read: "/icon7.GIF" gives 7, while
    // "/icon07.gif", "/icon0.gif" and "/icon100.gif" give 0.
    if (digits.empty() || digits.size() > 2 || digits[0] == '0') return 0;
    int n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return (n >= 1 && n <= kIconCount) ? n : 0;
}

}  // namespace

RoutePlan PlanRoute(std::string_view path) {
    RoutePlan plan;
    // Paths keep their letter case; the built-in resources answer to any.
    if (EqualsIgnoringCase(path, "/web.css")) {
        plan.kind = RoutePlan::Kind::StyleSheet;
        return plan;
    }
    if (EqualsIgnoringCase(path, kModernStyleSheetPath)) {
        plan.kind = RoutePlan::Kind::ModernStyleSheet;
        return plan;
    }
    if (const int icon = BuiltinIconNumber(path)) {
        plan.kind = RoutePlan::Kind::Icon;
        plan.icon = icon;
        return plan;
    }
    // Any other path maps onto the share: "/docs" gives urlPath "/docs/" and rel "docs", and "/"
    // gives "/" and "".
    plan.urlPath = std::string(path);
    if (!plan.urlPath.ends_with('/')) plan.urlPath += '/';
    plan.rel = std::string(path.starts_with('/') ? path.substr(1) : path);
    return plan;
}

}  // namespace tarnbrook
