/*
 * Describes the message plug-in for the shared command-line handling and decides whether its
 * arguments ask for help, the version or an ordinary run.
 */
#include "message/message_command.h"

namespace tarnbrook {
namespace {

// The usage text offered for --help: name, argument form, summary and details, with no options.
constexpr CommandDescription kMessage = {
    "message",
    "[TEXT]",
    "The message plug-in of tarnbrook: the server runs it for each request under "
    "/Plugins/Message/, with the visitor's decoded query as TEXT.",
    "It answers with the message form, or hands a visitor's name and message to Gullwatch "
    "(started when none runs). TEXT /About shows its About text; /Config, from the owner's "
    "plug-in manager, opens Gullwatch's window. Without a running server it shows the About "
    "text.",
    {}};

}  // namespace

const CommandDescription& MessageCommand() {
    return kMessage;
}

CommandLine::Request MessageCommandRequest(const std::vector<std::string>& args) {
    // Anything other than exactly one argument is a run, so no arguments and "--help extra" both
    // reach the plug-in.
    if (args.size() != 1) return CommandLine::Request::Run;
    if (args[0] == "--help" || args[0] == "-h") return CommandLine::Request::Help;
    if (args[0] == "--version") return CommandLine::Request::Version;
    return CommandLine::Request::Run;
}

}  // namespace tarnbrook
