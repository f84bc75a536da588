// The environment a per-request plug-in runs with: the server's own, plus the
// visitor's query as it came (QUERY_STRING) and address (REMOTE_ADDR), as
// CGI programs expect them. Pure text, no I/O.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {

// inherited: "NAME=value" entries. Entries named QUERY_STRING or REMOTE_ADDR
// are replaced by the visitor's; the others keep their order.
std::vector<std::string> PluginEnvironment(const std::vector<std::string_view>& inherited,
                                           std::string_view rawQuery,
                                           std::string_view clientAddress);

}  // namespace tarnbrook
