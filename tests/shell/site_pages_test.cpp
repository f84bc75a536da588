// Every link and menu entry that once led to a web site does its job here.
#include "shell/site_pages.h"

#include <gtest/gtest.h>

#include "tests/shell/fake_desktop.h"

namespace tarnbrook {
namespace {

using testing::FakeDesktop;

// Help links become file paths: the folder, which ends in a slash, is joined directly to help/… .
// CheckUpdate becomes a message. No action text may contain "http".
TEST(ProductLinkTest, EachLinkLeadsToTheShippedHelpOrAMessage) {
    const std::string folder = "/opt/tarnbrook/";
    const struct {
        ProductLink link;
        LinkAction::Kind kind;
        std::string opened;  // the file, for OpenFile
    } cases[] = {
        {ProductLink::DownloadPlugins, LinkAction::Kind::OpenFile,
         "/opt/tarnbrook/help/plugins.html"},
        {ProductLink::AboutHelp, LinkAction::Kind::OpenFile, "/opt/tarnbrook/help/index.html"},
        {ProductLink::CheckUpdate, LinkAction::Kind::ShowMessage, ""},
    };
    for (const auto& c : cases) {
        const LinkAction action = ProductLinkAction(c.link, folder);
        EXPECT_EQ(action.kind, c.kind) << static_cast<int>(c.link);
        if (c.kind == LinkAction::Kind::OpenFile) {
            EXPECT_EQ(action.text, c.opened);
        }
        EXPECT_EQ(action.text.find("http"), std::string::npos) << action.text;
    }
}

// FakeDesktop records opened paths and shown messages. CheckUpdate must open nothing and show
// exactly one information message, titled kProgramTitle, that names the installed edition.
TEST(ProductLinkTest, CheckUpdateShowsTheInstalledEditionAndOpensNothing) {
    FakeDesktop desktop;
    OpenProductLink(ProductLink::CheckUpdate, desktop, "/opt/tarnbrook/");
    EXPECT_TRUE(desktop.opened.empty());
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(desktop.messages[0].title, kProgramTitle);
    EXPECT_NE(desktop.messages[0].text.find("Installed version: Tarnbrook Pro 2.0."),
              std::string::npos)
        << desktop.messages[0].text;
}

// The desktop receives each help path with a "file:" prefix, in the order of the calls, and no
// message is shown.
TEST(ProductLinkTest, HelpPagesOpenThroughTheDesktop) {
    FakeDesktop desktop;
    OpenProductLink(ProductLink::DownloadPlugins, desktop, "/home/ann/tb/");
    OpenProductLink(ProductLink::AboutHelp, desktop, "/home/ann/tb/");
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{"file:/home/ann/tb/help/plugins.html",
                                                        "file:/home/ann/tb/help/index.html"}));
    EXPECT_TRUE(desktop.messages.empty());
}

}  // namespace
}  // namespace tarnbrook
