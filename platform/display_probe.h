// The facts PlanDisplay decides on, found by connecting to the displays the
// environment names, the way Qt's platform plug-ins would, and closing again.
#pragma once

#include <string>

#include "platform/display_plan.h"

namespace tarnbrook {

// qtPlugins: the folder of Qt's plug-ins (QLibraryInfo::PluginsPath), whose
// "platforms" folder tells which displays Qt can talk to.
DisplayFacts ProbeDisplays(const std::string& qtPlugins);

}  // namespace tarnbrook
