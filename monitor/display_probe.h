// The facts PlanDisplay decides on, found by connecting to the displays the
// environment names, the way Qt's platform plug-ins would, and closing again.
#pragma once

#include "monitor/display_plan.h"

namespace tarnbrook {

DisplayFacts ProbeDisplays();

}  // namespace tarnbrook
