// The message plug-in's command line: help and version only when asked for
// alone, since any other text is a visitor's query.
#include "message/message_command.h"

#include <gtest/gtest.h>

#include "platform/command_help.h"

namespace tarnbrook {
namespace {

using Request = CommandLine::Request;

TEST(MessageCommandTest, OnlyASoleHelpOrVersionIsAnswered) {
    const struct {
        std::vector<std::string> args;
        Request request;
    } cases[] = {
        {{"--help"}, Request::Help},
        {{"-h"}, Request::Help},
        {{"--version"}, Request::Version},
        {{}, Request::Run},
        {{"/About"}, Request::Run},
        {{"--frob"}, Request::Run},        // a visitor's text, not an option
        {{"--help", "me"}, Request::Run},  // text of more words
        {{"name=Ann&msg=--help"}, Request::Run},
        {{"--HELP"}, Request::Run},
        {{" --help"}, Request::Run},
    };
    for (const auto& c : cases) {
        const std::string label = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(MessageCommandRequest(c.args), c.request) << label;
    }
}

TEST(MessageCommandTest, HelpSaysWhatTextIs) {
    const std::string help = HelpText(MessageCommand());
    EXPECT_TRUE(help.starts_with("usage: message [TEXT]\n")) << help;
    EXPECT_NE(help.find("/About"), std::string::npos);
    EXPECT_NE(help.find("--version"), std::string::npos);
}

}  // namespace
}  // namespace tarnbrook
