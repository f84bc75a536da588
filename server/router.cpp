#include "server/router.h"

#include <cstdlib>
#include <memory>

#include "plugins/plugin_routing.h"
#include "server/path_lookup.h"
#include "server/route_plan.h"

namespace tarnbrook {

ResponsePlan PlanResponse(const ParsedRequest& request, const RouteInputs& inputs) {
    ResponsePlan plan;
    switch (request.outcome) {
        case ParsedRequest::Outcome::Refused:
            return plan;
        case ParsedRequest::Outcome::NotFound:
            plan.kind = ResponsePlan::Kind::NotFound;
            return plan;
        case ParsedRequest::Outcome::Route:
            break;
    }
    // Without prepared pages (the service is stopping) nothing is answered.
    if (!inputs.prepared) return plan;

    RoutePlan route = PlanRoute(request.path);
    if (route.kind == RoutePlan::Kind::StyleSheet) {
        plan.kind = ResponsePlan::Kind::StyleSheet;
        return plan;
    }
    if (route.kind == RoutePlan::Kind::Icon) {
        plan.kind = ResponsePlan::Kind::Icon;
        plan.icon = route.icon;
        return plan;
    }

    const PluginList& plugins = inputs.plugins.Plugins();
    const std::string& rel = route.rel;
    std::string& urlPath = route.urlPath;
    // The plug-ins area first; everything else maps onto the shared folder.
    const PluginAreaPath area = MapPluginPath(rel, plugins);
    const ResolvedPath found =
        area.inPluginArea ? LookupCaseBlind(plugins.PluginsFolder + "/", area.rest, inputs.names)
                          : LookupCaseBlind(inputs.sharedRoot, rel, inputs.names);

    if (found.kind == ResolvedPath::Kind::Folder && FolderExists(found.path)) {
        if (!rel.empty() && !rel.ends_with('/')) {
            if (!urlPath.starts_with('/')) urlPath = "/" + urlPath;
            plan.kind = ResponsePlan::Kind::Redirect;
            plan.location = std::move(urlPath);
            return plan;
        }
        const std::string_view rawQuery = QueryOf(request.target);
        const PluginRequest plugin = ResolvePluginRequest(urlPath, UrlDecode(rawQuery), plugins);
        switch (plugin.kind) {
            case PluginRequest::Kind::Answer:
                plan.kind = ResponsePlan::Kind::Plugin;
                plan.plugin = plugin;
                plan.rawQuery = std::string(rawQuery);
                plan.range = request.range;
                return plan;
            case PluginRequest::Kind::ListFolder:
                if (area.inPluginArea && area.rest.empty()) {
                    plan.kind = ResponsePlan::Kind::PluginsListing;
                    plan.urlPath = std::move(urlPath);
                    return plan;
                }
                break;
            case PluginRequest::Kind::None:
                if (area.inPluginArea) {
                    plan.kind = ResponsePlan::Kind::NotFound;
                    return plan;
                }
                break;
        }
        plan.kind = ResponsePlan::Kind::Listing;
        plan.local = found.path;
        if (!plan.local.ends_with('/')) plan.local += '/';
        // The root listing shows the plug-ins area too.
        plan.pluginsRow = urlPath == "/" && plugins.EnablePlugin;
        plan.urlPath = std::move(urlPath);
        return plan;
    }
    // The lookup's own look at the file stands: no second one for a missing file.
    if (found.kind != ResolvedPath::Kind::File || !FileMayBeServed(found.path, inputs.plugins)) {
        plan.kind = ResponsePlan::Kind::NotFound;
        return plan;
    }
    plan.kind = found.size == 0 ? ResponsePlan::Kind::Empty : ResponsePlan::Kind::File;
    plan.local = found.path;
    plan.range = request.range;
    return plan;
}

bool FileMayBeServed(const std::string& local, const PluginHost& host) {
    const PluginList& plugins = host.Plugins();
    if (!CheckPluginFile(local, plugins)) return false;
    // The same check on the path with every link resolved, so that no way
    // round (a link in the share, a share inside the program folder) reaches
    // a plug-in's private files.
    if (!plugins.EnablePlugin || host.RealPluginsFolder().empty()) return true;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(local.c_str(), nullptr),
                                                     &std::free);
    if (!real) return true;  // nothing there: not found anyway
    return CheckPluginFile(real.get(), plugins, host.RealPluginsFolder());
}

}  // namespace tarnbrook
