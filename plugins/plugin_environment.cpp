/*
 * Builds a per-request plug-in's environment from inherited NAME=value entries. It drops any entry
 * named QUERY_STRING or REMOTE_ADDR, keeps the rest in order, and appends the visitor's raw query
 * and address last.
 */
#include "plugins/plugin_environment.h"

namespace tarnbrook {
namespace {

std::string_view NameOf(std::string_view entry) {
    // An entry without '=' is its own whole name, since find returns npos.
    return entry.substr(0, entry.find('='));
}

}  // namespace

std::vector<std::string> PluginEnvironment(const std::vector<std::string_view>& inherited,
                                           std::string_view rawQuery,
                                           std::string_view clientAddress) {
    std::vector<std::string> environment;
    environment.reserve(inherited.size() + 2);
    for (const std::string_view entry : inherited) {
        const std::string_view name = NameOf(entry);
        if (name == "QUERY_STRING" || name == "REMOTE_ADDR") continue;
        environment.emplace_back(entry);
    }
    environment.push_back("QUERY_STRING=" + std::string(rawQuery));
    environment.push_back("REMOTE_ADDR=" + std::string(clientAddress));
    return environment;
}

}  // namespace tarnbrook
