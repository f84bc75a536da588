// The modern listing's drop zone for the upload folder: files dropped or
// chosen go up one PUT each with their progress shown; after a broken
// connection the script asks with HEAD how much arrived (Upload-Offset) and
// sends the rest with a Content-Range. Pure text; the page's security
// policy allows the script by its hash.
#pragma once

#include <string>
#include <string_view>

namespace tarnbrook {

std::string_view UploadDropZoneScript();

// A page's security policy widened for the zone: its script allowed by
// hash, and requests to this server (connect-src 'self').
std::string WidenPolicyForDropZone(std::string_view policy);

// The page with the zone and its script inserted before its footer (else
// before "</body>"), and the policy of its <meta> tag widened: pagePolicy is
// the policy the page carries now.
std::string WithUploadDropZone(std::string_view page, std::string_view pagePolicy);
// The policy a modern page's <meta> tag carries.
std::string ModernPagePolicy();

}  // namespace tarnbrook
