// The main window over a real server: keys F1 to F8, the running and
// stopped looks, the URL list, the status and counters, the exit.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "platform/atomic_file.h"
#include "tests/shell/widgets/desktop_fixture.h"
#include "tests/support/result_printing.h"

namespace tarnbrook {
namespace {

using MainWindowTest = testing::DesktopFixture;

TEST_F(MainWindowTest, StartsStoppedWithTheLoadedSettings) {
    MainWindow& main = Main();
    EXPECT_EQ(main.windowTitle(), "Tarnbrook Pro");
    EXPECT_EQ(main.size(), QSize(485, 195));
    EXPECT_EQ(main.PortEdit()->text(), "80");
    EXPECT_EQ(main.FolderEdit()->text(), QString::fromStdString(home_.PathOf("root/")));
    EXPECT_FALSE(main.UrlCaption()->isVisibleTo(&main));
    EXPECT_FALSE(main.UrlList()->isVisibleTo(&main));
    EXPECT_EQ(main.StatusLabel()->text(), "Service stopped.");
    EXPECT_EQ(main.SentLabel()->text(), "0 (bytes)");
    EXPECT_EQ(main.ReceivedLabel()->text(), "0 (bytes)");
    EXPECT_TRUE(main.PanelShown());
    EXPECT_TRUE(testing::ShowsPicture(*main.Button(0), Picture(109)));
    EXPECT_EQ(main.Button(2)->geometry(), QRect(17, 99, 80, 24));
}

TEST_F(MainWindowTest, F2StartsAndStopsEvenWithTheFocusInABox) {
    MainWindow& main = Main();
    FillBoxes();
    main.activateWindow();
    main.PortEdit()->setFocus();
    QTest::keyClick(main.PortEdit(), Qt::Key_F2);
    ASSERT_TRUE(shell_->State().Running()) << desktop_.messages.size();
    EXPECT_FALSE(main.PortEdit()->isEnabled());
    EXPECT_FALSE(main.FolderEdit()->isEnabled());
    EXPECT_TRUE(main.UrlCaption()->isVisibleTo(&main));
    EXPECT_TRUE(main.UrlList()->isVisibleTo(&main));
    EXPECT_TRUE(testing::ShowsPicture(*main.Button(0), Picture(111)));
    ASSERT_EQ(main.UrlList()->count(), 3);
    EXPECT_EQ(main.UrlList()->itemText(2), "Check my Internet IP address ...");
    EXPECT_EQ(main.UrlList()->currentIndex(), 1);
    // Filling the list opened one page, the selected entry's.
    EXPECT_EQ(desktop_.opened.size(), 1u);
    main.StatusTick();
    EXPECT_EQ(main.StatusLabel()->text(), "Service started.");

    QTest::keyClick(main.PortEdit(), Qt::Key_F2);
    EXPECT_FALSE(shell_->State().Running());
    EXPECT_TRUE(main.PortEdit()->isEnabled());
    EXPECT_FALSE(main.UrlList()->isVisibleTo(&main));
    EXPECT_TRUE(testing::ShowsPicture(*main.Button(0), Picture(109)));
    main.StatusTick();
    EXPECT_EQ(main.StatusLabel()->text(), "Service stopped.");
}

TEST_F(MainWindowTest, ChoosingAnEntryOpensItsUrl) {
    FillBoxes();
    Main().StartStop();
    desktop_.opened.clear();
    Main().UrlList()->setCurrentIndex(0);
    Main().UrlList()->setCurrentIndex(2);
    EXPECT_EQ(desktop_.opened,
              (std::vector<std::string>{"http://192.168.0.2:" + std::to_string(port_),
                                        "http://site.example/myip.php"}));
}

TEST_F(MainWindowTest, StartErrorsLeaveTheStoppedLook) {
    Main().PortEdit()->setText("8080.7");
    Main().FolderEdit()->setText(QString::fromStdString(home_.PathOf("missing")));
    desktop_.answers = {false};
    QTest::keyClick(&Main(), Qt::Key_F2);
    EXPECT_FALSE(shell_->State().Running());
    EXPECT_TRUE(Main().PortEdit()->isEnabled());
    ASSERT_FALSE(desktop_.messages.empty());
    // The box shows the port as the check rounded it.
    EXPECT_EQ(Main().PortEdit()->text(), "8081");
}

TEST_F(MainWindowTest, F5ChoosesTheFolderAndF1F3F4OpenHelpManagerAndAbout) {
    desktop_.chosenFolder = share_.Path();
    QTest::keyClick(&Main(), Qt::Key_F5);
    EXPECT_EQ(Main().FolderEdit()->text(), QString::fromStdString(share_.Path()));

    QTest::keyClick(&Main(), Qt::Key_F1);
    EXPECT_EQ(desktop_.opened, std::vector<std::string>{"file:" + home_.PathOf("help/index.html")});
    QTest::keyClick(&Main(), Qt::Key_F4);
    ASSERT_TRUE(shell_->About());
    EXPECT_TRUE(shell_->About()->isVisible());
    QTest::keyClick(&Main(), Qt::Key_F3);
    ASSERT_TRUE(shell_->Manager());
    EXPECT_TRUE(shell_->Manager()->isVisible());
    EXPECT_FALSE(Main().isVisible());
}

TEST_F(MainWindowTest, F7MinimisesAndF6WithoutATrayOnlyMinimises) {
    QTest::keyClick(&Main(), Qt::Key_F7);
    EXPECT_TRUE(Main().isMinimized());
    shell_->RestoreMainWindow();
    EXPECT_FALSE(Main().isMinimized());
    QTest::keyClick(&Main(), Qt::Key_F6);
    EXPECT_TRUE(Main().isMinimized());
    EXPECT_TRUE(Main().isVisible());  // the desktop offers no tray to come back from
}

TEST_F(MainWindowTest, F8AsksAndNoLeavesEverythingAsItWas) {
    FillBoxes();
    Main().StartStop();
    QSignalSpy finished(shell_.get(), &DesktopShell::finished);
    desktop_.answers = {false};
    QTest::keyClick(&Main(), Qt::Key_F8);
    EXPECT_EQ(desktop_.messages.back().text, "Do you want to exit?");
    EXPECT_TRUE(Main().isVisible());
    EXPECT_TRUE(shell_->State().Running());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(std::filesystem::exists(home_.PathOf("fileshare.ini")));

    desktop_.answers = {true};
    QTest::keyClick(&Main(), Qt::Key_F8);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(shell_->State().Running());
    EXPECT_EQ(ReadFile(home_.PathOf("fileshare.ini")),
              "PortNum=" + std::to_string(port_) + "\r\nRootPath=" + share_.Path() + "\r\n");
}

TEST_F(MainWindowTest, ClosingTheWindowRunsTheExitSequenceOnce) {
    QSignalSpy finished(shell_.get(), &DesktopShell::finished);
    Main().close();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(std::filesystem::exists(home_.PathOf("fileshare.ini")));
    EXPECT_TRUE(desktop_.messages.empty());  // the desktop's close asks nothing
}

}  // namespace
}  // namespace tarnbrook
