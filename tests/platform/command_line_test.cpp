// Reading a command line with a table of options, and the lines a program
// prints for help, version and problems.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tarnbrook {
namespace {

// One option takes a value; the other, with an empty value name, is a flag.
constexpr CommandOption kOptions[] = {
    {"--port", "N", "the port", "8080"},
    {"--open-port", "", "open it", "off"},
};
constexpr CommandDescription kCommand = {"demo run", "", "Runs the demo.", "", kOptions};

using Request = CommandLine::Request;

// Given options are recorded as name and value, and a flag gets an empty value. "--port=" is
// accepted with an empty value. "--open-port --version --frob" gives Version without a problem, so
// reading stops at --version before the unknown option, and the options before it are kept. Names
// are matched with case, so "--HELP" is unknown, and a bare word is reported as an unknown option.
TEST(ReadCommandLineTest, OptionsValuesAndRequests) {
    const struct {
        std::vector<std::string> args;
        Request request;
        std::vector<std::string> given;  // name=value
        const char* problem;
    } cases[] = {
        {{}, Request::Run, {}, ""},
        {{"--port", "80", "--open-port"}, Request::Run, {"--port=80", "--open-port="}, ""},
        {{"--port=80"}, Request::Run, {"--port=80"}, ""},
        {{"--port="}, Request::Run, {"--port="}, ""},
        // A value is taken whole, even one that looks like an option.
        {{"--port", "--help"}, Request::Run, {"--port=--help"}, ""},
        {{"--help"}, Request::Help, {}, ""},
        {{"-h"}, Request::Help, {}, ""},
        {{"--open-port", "--version", "--frob"}, Request::Version, {"--open-port="}, ""},
        {{"--frob"}, Request::Wrong, {}, "unknown option --frob"},
        {{"--frob=1"}, Request::Wrong, {}, "unknown option --frob"},
        {{"text"}, Request::Wrong, {}, "unknown option text"},
        {{"--port"}, Request::Wrong, {}, "missing value after --port"},
        {{"--open-port=yes"}, Request::Wrong, {}, "--open-port takes no value"},
        {{"--HELP"}, Request::Wrong, {}, "unknown option --HELP"},
    };
    for (const auto& c : cases) {
        const std::string label = c.args.empty() ? "(none)" : c.args.front();
        const CommandLine line = ReadCommandLine(kCommand, c.args);
        EXPECT_EQ(line.request, c.request) << label;
        EXPECT_EQ(line.problem, c.problem) << label;
        // On a Wrong request the given list is not compared.
        if (c.request == Request::Wrong) continue;
        std::vector<std::string> given;
        for (const auto& option : line.given) given.push_back(option.name + "=" + option.value);
        EXPECT_EQ(given, c.given) << label;
    }
}

// offending holds only the name of the argument, without its "=value" part.
TEST(ReadCommandLineTest, TheWrongArgumentIsNamed) {
    EXPECT_EQ(ReadCommandLine(kCommand, {"--port", "1", "--frob=2"}).offending, "--frob");
    EXPECT_EQ(ReadCommandLine(kCommand, {"--port"}).offending, "--port");
}

// A nullopt code means the program should go on and run. Help and version return 0 and write only
// to standard output. Problems return 2 and write one line to standard error. Only the start of
// the help text is compared.
TEST(AnswerCommandLineTest, HelpAndVersionOnStandardOutputProblemsOnStandardError) {
    const struct {
        std::vector<std::string> args;
        std::optional<int> code;
        const char* out;  // the start of standard output
        const char* err;
    } cases[] = {
        {{"--port", "1"}, std::nullopt, "", ""},
        {{"--help"}, 0, "usage: demo run [--port N] [--open-port]\n", ""},
        {{"--version"}, 0, "demo 1.2.3\n", ""},
        {{"--frob"}, 2, "", "demo run: unknown option --frob (see demo run --help)\n"},
        {{"--port"}, 2, "", "demo run: missing value after --port (see demo run --help)\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        const auto code =
            AnswerCommandLine(kCommand, ReadCommandLine(kCommand, c.args), "1.2.3", out, err);
        EXPECT_EQ(code, c.code) << c.args.front();
        EXPECT_TRUE(out.str().starts_with(c.out)) << out.str();
        EXPECT_EQ(out.str().empty(), std::string_view(c.out).empty()) << c.args.front();
        EXPECT_EQ(err.str(), c.err) << c.args.front();
    }
}

TEST(AnswerCommandLineTest, VersionLineNamesTheProgram) {
    // Only the first word of the command name is used, so "tarnbrook serve" becomes "tarnbrook".
    EXPECT_EQ(VersionLine("tarnbrook serve", "0.1.0"), "tarnbrook 0.1.0");
    EXPECT_EQ(VersionLine("gullwatch", "0.1.0"), "gullwatch 0.1.0");
    EXPECT_EQ(ProblemLine("gullwatch", "unknown option -x"),
              "gullwatch: unknown option -x (see gullwatch --help)");
}

}  // namespace
}  // namespace tarnbrook
