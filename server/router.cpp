#include "server/router.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "plugins/plugin_routing.h"
#include "server/route_plan.h"
#include "server/share/path_lookup.h"
#include "server/share/private_files.h"
#include "server/uploads/upload_name.h"
#include "server/zip/zip_request.h"

namespace tarnbrook {
namespace {

// The root's row for the plug-ins area is shown exactly when its link
// answers: while plug-ins are on and their folder exists.
PluginsRow RootPluginsRow(const std::string& urlPath, const PluginList& plugins) {
    if (urlPath != "/" || !plugins.EnablePlugin) return PluginsRow::None;
    return FolderExists(plugins.PluginsFolder) ? PluginsRow::Shown : PluginsRow::Hidden;
}

ResponsePlan PlanAddress(const ParsedRequest& request, const RouteInputs& inputs);

// Only GET and HEAD read an address. A PUT or a POST is answered with
// success only where its body is taken (an upload, the upload form, a
// plug-in's address); elsewhere the answer says it went nowhere, so that no
// client believes a file was stored. Other methods are read as GET.
ResponsePlan CheckMethod(ResponsePlan plan, const ParsedRequest& request,
                         const RouteInputs& inputs) {
    using Kind = ResponsePlan::Kind;
    const bool put = request.method == "PUT";
    if (!put && request.method != "POST") return plan;
    std::string allow = "GET, HEAD";
    switch (plan.kind) {
        case Kind::Refuse:
        case Kind::IndexFolder:
        case Kind::Upload:
        case Kind::UploadRefused:
        case Kind::UploadForm:
            return plan;
        case Kind::NotFound:
            // With uploads on, a PUT elsewhere is told where uploads go.
            if (put && inputs.upload) {
                plan.kind = Kind::UploadRefused;
                plan.status = 403;
            }
            return plan;
        case Kind::Plugin:
            if (!put) return plan;
            allow = "GET, HEAD, POST";
            break;
        default:
            // A file already in the upload folder: a PUT of its name uploads.
            if (!plan.uploadName.empty()) allow = "GET, HEAD, PUT";
            break;
    }
    ResponsePlan refused;
    refused.kind = Kind::NotAllowed;
    refused.allow = std::move(allow);
    return refused;
}

// Whether local, reached through a link of the share, stays inside it (or the
// owner follows links wherever they lead).
bool LinkedPathAdmitted(const std::string& local, const RouteInputs& inputs) {
    if (inputs.boundary) return inputs.boundary->Admits(local);
    return ShareBoundary::ForShare(inputs.sharedRoot, false).Admits(local);
}

}  // namespace

ResponsePlan PlanResponse(const ParsedRequest& request, const RouteInputs& inputs) {
    return CheckMethod(PlanAddress(request, inputs), request, inputs);
}

namespace {

ResponsePlan PlanAddress(const ParsedRequest& request, const RouteInputs& inputs) {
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
    if (route.kind == RoutePlan::Kind::ModernStyleSheet) {
        plan.kind = ResponsePlan::Kind::ModernSheet;
        return plan;
    }
    if (route.kind == RoutePlan::Kind::Icon) {
        plan.kind = ResponsePlan::Kind::Icon;
        plan.icon = route.icon;
        return plan;
    }

    // With uploads on, a PUT goes into the upload folder or nowhere.
    if (inputs.upload &&
        (request.method == "PUT" || request.method == "HEAD" || request.method == "POST")) {
        const UploadTarget target = MatchUploadTarget(route.rel, inputs.upload->rel);
        if (request.method == "POST" && target.kind == UploadTarget::Kind::Folder) {
            plan.kind = ResponsePlan::Kind::UploadForm;
            plan.local = inputs.upload->folder;
            plan.urlPath = "/" + inputs.upload->rel;
            return plan;
        }
        // A PUT outside the folder is planned as any request; the method is
        // refused after.
        if (request.method == "PUT" && target.kind != UploadTarget::Kind::Outside) {
            if (target.kind == UploadTarget::Kind::Name) {
                plan.kind = ResponsePlan::Kind::Upload;
                plan.local = inputs.upload->folder;
                plan.urlPath = "/" + inputs.upload->rel;
                plan.uploadName = target.name;
            } else {
                plan.kind = ResponsePlan::Kind::UploadRefused;
                plan.status = target.kind == UploadTarget::Kind::Refused ? target.status : 400;
            }
            return plan;
        }
        if (target.kind == UploadTarget::Kind::Name) plan.uploadName = target.name;
    }

    const PluginList& plugins = inputs.plugins.Plugins();
    const std::string& rel = route.rel;
    // The plug-ins area first; everything else maps onto the shared folder.
    const PluginAreaPath area = MapPluginPath(rel, plugins);
    const std::string root = area.inPluginArea ? plugins.PluginsFolder + "/" : inputs.sharedRoot;
    const std::string_view wanted = area.inPluginArea ? std::string_view(area.rest) : rel;
    // A "+" is a plus first; read as a blank only where no name has the plus.
    std::string withBlanks;
    if (StripQuery(request.target).find('+') != std::string_view::npos) {
        if (auto blanks = NormalizeRequestPath(request.target, PlusSign::Blank);
            blanks && blanks->size() == request.path.size()) {
            withBlanks = blanks->substr(request.path.size() - wanted.size());
        }
    }
    const ResolvedPath found = LookupCaseBlind(root, wanted, inputs.names, withBlanks);
    // A path through a link that leads out of the share is none of it; a
    // path without links pays nothing. The plug-ins area has its own rules.
    if (found.throughLink && !area.inPluginArea &&
        !LinkedPathAdmitted(found.unindexedFolder.empty() ? found.path : found.unindexedFolder,
                            inputs)) {
        plan.kind = ResponsePlan::Kind::NotFound;
        return plan;
    }
    if (!found.unindexedFolder.empty()) {
        plan.kind = ResponsePlan::Kind::IndexFolder;
        plan.local = found.unindexedFolder;
        return plan;
    }

    std::optional<PrivateAreas> foundNow;
    if (!inputs.privateAreas) foundNow = FindPrivateAreas(inputs.plugins);
    const PrivateAreas& areas = inputs.privateAreas ? *inputs.privateAreas : *foundNow;
    // Only a path that may lead into the program's folders needs its links
    // resolved: one of the plug-ins area, one through a link, or any when the
    // share holds the program folder.
    const bool mayBePrivate =
        area.inPluginArea || found.throughLink || inputs.shareHoldsPrivateFiles;
    if (found.kind == ResolvedPath::Kind::Folder && FolderExists(found.path)) {
        if (mayBePrivate && IsPrivateLocalPath(found.path, areas)) {
            plan.kind = ResponsePlan::Kind::NotFound;
            return plan;
        }
        // Links and redirects spell every folder as it is on disk, so that a
        // mirror made through another spelling keeps the folders' case.
        std::string urlPath = area.inPluginArea ? "/" + std::string(kPluginsName) + "/" : "/";
        urlPath += found.path.substr(std::min(root.size(), found.path.size()));
        if (!urlPath.ends_with('/')) urlPath += '/';
        // "?zip": the folder as one archive, from the share alone; hidden
        // folders are not archived as they are not listed.
        if (IsZipQuery(QueryOf(request.target))) {
            const std::string_view below =
                std::string_view(found.path).substr(std::min(root.size(), found.path.size()));
            if (area.inPluginArea || HasHiddenComponent(below)) {
                plan.kind = ResponsePlan::Kind::NotFound;
                return plan;
            }
            plan.kind = ResponsePlan::Kind::Zip;
            plan.local = found.path;
            if (!plan.local.ends_with('/')) plan.local += '/';
            plan.pluginsRow = RootPluginsRow(urlPath, plugins);
            plan.range = request.range;
            plan.conditions = request.conditions;
            return plan;
        }
        if (!rel.empty() && !rel.ends_with('/')) {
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
        plan.pluginsRow = RootPluginsRow(urlPath, plugins);
        plan.urlPath = std::move(urlPath);
        return plan;
    }
    // The lookup's own look at the file stands: no second one for a missing
    // file. Only folders are archived.
    // An upload's partial file is never served.
    const std::size_t lastSlash = found.path.rfind('/');
    if (found.kind != ResolvedPath::Kind::File || IsZipQuery(QueryOf(request.target)) ||
        IsPartialUploadName(std::string_view(found.path)
                                .substr(lastSlash == std::string::npos ? 0 : lastSlash + 1)) ||
        (mayBePrivate ? !FileMayBeServed(found.path, plugins, areas)
                      : !CheckPluginFile(found.path, inputs.plugins.Plugins()))) {
        plan.kind = ResponsePlan::Kind::NotFound;
        return plan;
    }
    plan.kind = found.size == 0 ? ResponsePlan::Kind::Empty : ResponsePlan::Kind::File;
    plan.local = found.path;
    plan.range = request.range;
    return plan;
}

}  // namespace

}  // namespace tarnbrook
