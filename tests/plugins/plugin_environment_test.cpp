/*
 * Checks that PluginEnvironment builds a plug-in's environment from the inherited entries, the raw
 * query and the visitor's address.
 */
#include "plugins/plugin_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {
namespace {

TEST(PluginEnvironmentTest, AddsTheVisitorsQueryAndAddressReplacingOldOnes) {
    struct Case {
        std::vector<std::string_view> inherited;
        std::string rawQuery;
        std::string address;
        std::vector<std::string> environment;
    };
    // Inherited entries keep their order, minus any whose name is exactly QUERY_STRING or
    // REMOTE_ADDR. The two new entries are always appended last, QUERY_STRING first, even when the
    // query is empty.
    const std::vector<Case> cases = {
        {{}, "", "127.0.0.1", {"QUERY_STRING=", "REMOTE_ADDR=127.0.0.1"}},
        {{"PATH=/bin", "HOME=/home/ann"},
         "name=Tom&msg=Tom+%26+Jerry",
         "::1",
         {"PATH=/bin", "HOME=/home/ann", "QUERY_STRING=name=Tom&msg=Tom+%26+Jerry",
          "REMOTE_ADDR=::1"}},
        // The server's own values never reach a plug-in as the visitor's.
        {{"QUERY_STRING=stale", "PATH=/bin", "REMOTE_ADDR=10.0.0.9"},
         "a=b",
         "192.168.1.2",
         {"PATH=/bin", "QUERY_STRING=a=b", "REMOTE_ADDR=192.168.1.2"}},
        // Only the exact names are replaced; values may hold "=".
        {{"QUERY_STRINGS=x", "REMOTE_ADDRESS=y", "X=a=b"},
         "q",
         "1.2.3.4",
         {"QUERY_STRINGS=x", "REMOTE_ADDRESS=y", "X=a=b", "QUERY_STRING=q", "REMOTE_ADDR=1.2.3.4"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PluginEnvironment(c.inherited, c.rawQuery, c.address), c.environment)
            << c.rawQuery;
    }
}

}  // namespace
}  // namespace tarnbrook
