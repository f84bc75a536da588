/*
 * Qt widget tests for the message plug-in's About dialog: they find its title label, help link and
 * close button by object name, check the fixed-size layout without minimize or maximize buttons,
 * and click Close through QTest to see the dialog accept and hide. MessageHelpPath must map a
 * plug-in folder, with or without a trailing slash, to help/plugins.html two levels up.
 */
#include "message/about_window.h"
#include "message/message_request.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace tarnbrook {
namespace {

TEST(MessageAboutWindowTest, ShowsTheLineTheHelpLinkAndCloses) {
    // The space in the path checks that the link target encodes it as %20 while the tooltip shows
    // the path unchanged.
    MessageAboutWindow about("/opt/tarn brook/help/plugins.html");
    EXPECT_EQ(about.windowTitle(), "About Message");
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(about.layout()->sizeConstraint(), QLayout::SetFixedSize);

    auto* line = about.findChild<QLabel*>("titleLabel");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "Message 1.20 for Tarnbrook Pro");
    // The link leads to the help shipped with the program, never to a web site.
    auto* link = about.findChild<QLabel*>("siteLink");
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->openExternalLinks());
    EXPECT_EQ(link->text(),
              "<a href=\"file:///opt/tarn%20brook/help/plugins.html\">Plug-ins help</a>");
    EXPECT_EQ(link->toolTip(), "/opt/tarn brook/help/plugins.html");

    about.show();
    auto* close = about.findChild<QPushButton*>("closeButton");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "&Close");
    // A real mouse click on the shown dialog, so the button's connection to accept is exercised.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST(MessageAboutWindowTest, HelpPathIsTheProgramFoldersHelp) {
    const struct {
        std::string pluginFolder;
        std::string help;
    } cases[] = {
        {"/opt/tarnbrook/Plugins/Message/", "/opt/tarnbrook/help/plugins.html"},
        {"/opt/tarnbrook/Plugins/Message", "/opt/tarnbrook/help/plugins.html"},
        {"/home/ann/.local/share/tarnbrook/Plugins/Message/",
         "/home/ann/.local/share/tarnbrook/help/plugins.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageHelpPath(c.pluginFolder), c.help) << c.pluginFolder;
}

}  // namespace
}  // namespace tarnbrook
