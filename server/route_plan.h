// The first, purely textual step of routing: a built-in resource, or a path
// inside the share (or, later, the plug-ins area).
#pragma once

#include <string>
#include <string_view>

namespace tarnbrook {

struct RoutePlan {
    enum class Kind { StyleSheet, ModernStyleSheet, Icon, Local } kind = Kind::Local;
    int icon = 0;         // 1..23 for Icon
    std::string urlPath;  // the path with a trailing "/"
    std::string rel;      // the path without its leading "/": relative to the share
};

// The path as the request reader normalised it, in its own letter case.
RoutePlan PlanRoute(std::string_view path);

}  // namespace tarnbrook
