// The router: turns a parsed request into the plan of its one answer. It
// looks at the disk (the path's real letter case, what lies there) but sends
// nothing; the responders carry the plan out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/plugin_host.h"
#include "server/request_text.h"
#include "server/share/folder_name_index.h"
#include "server/share/listed_entries.h"
#include "server/share/private_files.h"
#include "server/share/share_boundary.h"
#include "server/uploads/upload_area.h"

namespace tarnbrook {

struct ResponsePlan {
    enum class Kind {
        Refuse,          // closed unanswered
        NotFound,        // the not-found page
        StyleSheet,      // the prepared style sheet
        ModernSheet,     // the modern pages' style sheet
        Icon,            // a prepared icon
        Redirect,        // a folder asked for without its trailing slash
        Listing,         // a folder of the share
        PluginsListing,  // the plug-ins area: the enabled plug-ins
        Plugin,          // a plug-in's answer
        Empty,           // an empty file
        File,            // a download
        IndexFolder,     // local's names must be indexed first; then plan again
        Zip,             // a folder and everything under it as one archive
        Upload,          // a PUT of a file into the upload folder
        UploadRefused,   // a PUT that cannot be taken: status says why
        UploadForm,      // the upload folder's form posted with files
        NotAllowed,      // a method the address does not take: 405, allow says which it does
    };
    Kind kind = Kind::Refuse;
    int icon = 0;          // Icon: 1..23
    std::string location;  // Redirect
    std::string local;     // Listing, Zip: the folder; File: the file
    std::string urlPath;   // Listing, PluginsListing: the path with a trailing "/"
    PluginsRow pluginsRow = PluginsRow::None;  // Listing, Zip: the root while plug-ins are on
    PluginRequest plugin;                      // Plugin
    std::string rawQuery;                      // Plugin: the query as it came
    std::optional<RangeRequest> range;         // File, Plugin, Zip
    RequestConditions conditions;              // Zip
    // Upload: the cleaned name in the folder (local); on other plans, a HEAD
    // of a name in the upload folder also tells how much of it has arrived.
    std::string uploadName;
    int status = 0;     // UploadRefused
    std::string allow;  // NotAllowed: "GET, HEAD"
};

// What the router needs to know of the service.
struct RouteInputs {
    const PluginHost& plugins;
    const std::string& sharedRoot;     // ends with "/"
    bool prepared;                     // the pages are ready (the service runs)
    FolderNameIndex* names = nullptr;  // kept folder indexes for the case-blind search
    // The program's own folders, links resolved, found at service start.
    const PrivateAreas* privateAreas = nullptr;
    // The share and the program folder overlap (links resolved): every path
    // of the share is checked with its links resolved.
    bool shareHoldsPrivateFiles = true;
    // Where uploads land; nothing while they are off.
    const UploadArea* upload = nullptr;
    // Which links of the share are followed; nothing: found now for
    // sharedRoot, none that leads outside it.
    const ShareBoundary* boundary = nullptr;
};

ResponsePlan PlanResponse(const ParsedRequest& request, const RouteInputs& inputs);

}  // namespace tarnbrook
