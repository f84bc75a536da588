// manual-pages FOLDER: writes tarnbrook.1 and gullwatch.1 into FOLDER, made
// from the same tables of options as the programs' --help.
#include <fstream>
#include <iostream>
#include <string>

#include "monitor/monitor_command.h"
#include "platform/manual_page.h"
#include "shell/command_tables.h"

#ifndef TARNBROOK_VERSION
// This fallback lets the tool build when no version is passed; the pages then carry this text.
#define TARNBROOK_VERSION "unknown"
#endif

namespace {

// The file is truncated, so a page shorter than the old one leaves no tail. The stream is checked
// after close, so a failed final flush also counts as a failure.
bool WritePage(const std::string& path, const tarnbrook::ManualPage& page) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << tarnbrook::ManualPageText(page);
    file.close();
    if (!file) std::cerr << "manual-pages: cannot write " << path << "\n";
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: manual-pages FOLDER\n";
        return 2;
    }
    // A slash is always added; a FOLDER that already ends in one gives a doubled slash, which
    // POSIX paths accept.
    const std::string folder = std::string(argv[1]) + "/";
    // The && stops at the first failed page, so gullwatch.1 is not attempted when tarnbrook.1
    // fails.
    const bool written =
        WritePage(folder + "tarnbrook.1", tarnbrook::TarnbrookManualPage(TARNBROOK_VERSION)) &&
        WritePage(folder + "gullwatch.1", tarnbrook::GullwatchManualPage(TARNBROOK_VERSION));
    return written ? 0 : 1;
}
