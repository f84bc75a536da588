// gullwatch with a desktop: the window, its tray icon and the desktop's
// notices around the monitor's logic. The window starts hidden in the tray
// where the desktop has one, and shown where it has none.
#pragma once

namespace tarnbrook {

// Runs until the window unloads (Exit, the tray menu's "&Exit", the end of
// the session, SIGINT or SIGTERM); returns the exit code.
int RunMonitorWindow(int argc, char** argv);

}  // namespace tarnbrook
