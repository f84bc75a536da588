// gullwatch as installed: Gullwatch keeps its day logs and settings beside
// its own program file, so it runs from the user's program folder, prepared
// the way tarnbrook prepares it.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/runtime_folder.h"
#include "shell/user_program_folder.h"

int main(int argc, char** argv) {
    std::string error;
    const auto folder = tarnbrook::DefaultProgramFolder(tarnbrook::RunningProgramFolder(), &error);
    if (!folder) {
        std::cerr << "gullwatch: " << error << "\n";
        return 1;
    }
    std::string program = *folder + "Plugins/Message/gullwatch";
    std::vector<char*> args{program.data()};
    args.insert(args.end(), argv + 1, argv + argc);
    args.push_back(nullptr);
    ::execv(program.c_str(), args.data());
    std::cerr << "gullwatch: cannot start " << program << ": " << std::strerror(errno) << "\n";
    return 1;
}
