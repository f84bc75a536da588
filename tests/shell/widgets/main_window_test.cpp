// The main window over a real server: keys F1 to F8, the running and
// stopped looks, the URL list, the status and counters, the exit.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include "platform/atomic_file.h"
#include "tests/reach/scripted_router.h"
#include "tests/shell/widgets/desktop_fixture.h"
#include "tests/support/result_printing.h"

namespace tarnbrook {
namespace {

using MainWindowTest = testing::DesktopFixture;

// A fresh fixture shows the loaded defaults: port 8080, a root/ folder under the program folder,
// the stopped status and zero counters, with the URL caption and list hidden.
TEST_F(MainWindowTest, StartsStoppedWithTheLoadedSettings) {
    MainWindow& main = Main();
    EXPECT_EQ(main.windowTitle(), "Tarnbrook Pro");
    EXPECT_EQ(main.size(), QSize(485, 195));
    EXPECT_EQ(main.PortEdit()->text(), "8080");
    EXPECT_EQ(main.FolderEdit()->text(), QString::fromStdString(home_.PathOf("root/")));
    // isVisibleTo(&main) checks each widget's own state relative to the window, whether or not the
    // window itself shows on the offscreen platform.
    EXPECT_FALSE(main.UrlCaption()->isVisibleTo(&main));
    EXPECT_FALSE(main.UrlList()->isVisibleTo(&main));
    EXPECT_EQ(main.StatusLabel()->text(), "Service stopped.");
    EXPECT_EQ(main.SentLabel()->text(), "0 (bytes)");
    EXPECT_EQ(main.ReceivedLabel()->text(), "0 (bytes)");
    EXPECT_TRUE(main.PanelShown());
    // ShowsPicture compares the grabbed button with the picture pixel by pixel, so the stopped
    // look is checked by what is painted.
    EXPECT_TRUE(testing::ShowsPicture(*main.Button(0), Picture(109)));
    EXPECT_EQ(main.Button(2)->geometry(), QRect(17, 99, 80, 24));
}

TEST_F(MainWindowTest, F2StartsAndStopsEvenWithTheFocusInABox) {
    MainWindow& main = Main();
    FillBoxes();
    main.activateWindow();
    // The key goes to the focused port box; F2 must still reach start and stop.
    main.PortEdit()->setFocus();
    QTest::keyClick(main.PortEdit(), Qt::Key_F2);
    // The message count is printed on failure because a start error shows up as a desktop message.
    ASSERT_TRUE(shell_->State().Running()) << desktop_.messages.size();
    EXPECT_FALSE(main.PortEdit()->isEnabled());
    EXPECT_FALSE(main.FolderEdit()->isEnabled());
    EXPECT_TRUE(main.UrlCaption()->isVisibleTo(&main));
    EXPECT_TRUE(main.UrlList()->isVisibleTo(&main));
    EXPECT_TRUE(testing::ShowsPicture(*main.Button(0), Picture(111)));
    // The fixture's address callback gives two addresses; the running list holds four entries, the
    // router question last, and the first is selected.
    ASSERT_EQ(main.UrlList()->count(), 4);
    EXPECT_EQ(main.UrlList()->itemText(3), "Ask the router for my Internet address ...");
    EXPECT_EQ(main.UrlList()->currentIndex(), 0);
    // Filling the list opened one page, the selected entry's.
    EXPECT_EQ(desktop_.opened.size(), 1u);
    // The status label changes only on StatusTick, so each state is checked after one tick.
    main.StatusTick();
    EXPECT_EQ(main.StatusLabel()->text(), "Service started.");

    // A second F2 stops the service and restores the stopped look.
    QTest::keyClick(main.PortEdit(), Qt::Key_F2);
    EXPECT_FALSE(shell_->State().Running());
    EXPECT_TRUE(main.PortEdit()->isEnabled());
    EXPECT_FALSE(main.UrlList()->isVisibleTo(&main));
    EXPECT_TRUE(testing::ShowsPicture(*main.Button(0), Picture(109)));
    main.StatusTick();
    EXPECT_EQ(main.StatusLabel()->text(), "Service stopped.");
}

TEST_F(MainWindowTest, ChoosingAnEntryOpensItsUrlAndTheLastOneAsksTheRouter) {
    auto script = std::make_shared<testing::ScriptedRouter::Script>();
    // The scripted router answers a UPnP lookup with a fixed address, so no real router is asked.
    script->lookup = {RouterProtocol::Upnp, "198.51.100.4"};
    shell_->State().SetRouter(std::make_unique<testing::ScriptedRouter>(script));
    FillBoxes();
    Main().StartStop();
    // Clearing drops the page opened at start, so only the two selections below are counted.
    desktop_.opened.clear();
    Main().UrlList()->setCurrentIndex(1);
    Main().UrlList()->setCurrentIndex(3);
    // The router is asked asynchronously; the server loop runs in 20 ms steps, at most 250 of them
    // (about five seconds), until a message arrives.
    for (int i = 0; i < 250 && desktop_.messages.empty(); ++i) loop_.RunOnce(20);
    // No web page: the router's answer, in a message.
    EXPECT_EQ(desktop_.opened,
              (std::vector<std::string>{"http://203.0.113.7:" + std::to_string(port_)}));
    // Index 1 opened the fixture's public address with the port; index 3 opened nothing and
    // produced the one message with the router's address.
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_NE(desktop_.messages[0].text.find("198.51.100.4"), std::string::npos);
}

TEST_F(MainWindowTest, TheOpenPortBoxMapsWhileRunningAndShowsTheRoutersAnswer) {
    auto script = std::make_shared<testing::ScriptedRouter::Script>();
    shell_->State().SetRouter(std::make_unique<testing::ScriptedRouter>(script));
    MainWindow& main = Main();
    EXPECT_FALSE(main.OpenPortBox()->isChecked());
    EXPECT_TRUE(main.OpenPortBox()->isVisibleTo(&main));
    // The box starts unticked, visible and wholly above the window's bottom edge.
    EXPECT_LT(main.OpenPortBox()->geometry().bottom(), main.height());
    FillBoxes();
    main.StartStop();
    // Ticking while running asks the router, and the tooltip first reports the request with the
    // port.
    main.OpenPortBox()->click();
    const std::string port = std::to_string(port_);
    EXPECT_EQ(main.RouterStatusLabel()->toolTip().toStdString(),
              "Asking the router to open port " + port + " ...");
    // The wait ends when the mapping adds a fifth entry: the Internet URL is inserted at index 2
    // and the tooltip reports UPnP with the public address.
    for (int i = 0; i < 250 && main.UrlList()->count() < 5; ++i) loop_.RunOnce(20);
    EXPECT_EQ(main.RouterStatusLabel()->toolTip().toStdString(),
              "Port " + port + " is open on the router (UPnP): http://203.0.113.7:" + port + "/");
    ASSERT_EQ(main.UrlList()->count(), 5);
    EXPECT_EQ(main.UrlList()->itemText(2).toStdString(),
              "http://203.0.113.7:" + port + " (Internet)");
    // Unticking removes that entry again, and the router's last call is an unmap.
    main.OpenPortBox()->click();
    for (int i = 0; i < 250 && main.UrlList()->count() > 4; ++i) loop_.RunOnce(20);
    EXPECT_EQ(main.UrlList()->count(), 4);
    EXPECT_EQ(script->Calls().back(), "unmap");
}

TEST_F(MainWindowTest, TheOutsideLinksBoxFitsItsRowAndForwardsTheChoice) {
    MainWindow& main = Main();
    QCheckBox& box = *main.OutsideLinksBox();
    EXPECT_FALSE(box.isChecked());
    EXPECT_TRUE(box.isVisibleTo(&main));
    EXPECT_LT(box.geometry().bottom(), main.height());
    EXPECT_LT(box.geometry().right(), main.width());
    // The box must sit inside the window, not overlap the open-port box, and be at least as wide
    // as its sizeHint, so its text is whole.
    EXPECT_FALSE(box.geometry().intersects(main.OpenPortBox()->geometry()));
    EXPECT_LE(box.sizeHint().width(), box.width());  // its text is not cut
    // Each click forwards the new state to the shell state.
    box.click();
    EXPECT_TRUE(shell_->State().FollowsOutsideLinks());
    box.click();
    EXPECT_FALSE(shell_->State().FollowsOutsideLinks());
}

TEST_F(MainWindowTest, UrlEntriesAreNeverClippedAndCopyTheirUrlAlone) {
    FillBoxes();
    Main().StartStop();
    UrlListBox& list = *Main().UrlList();
    const std::string url = "http://192.168.0.2:" + std::to_string(port_);
    ASSERT_EQ(list.currentIndex(), 0);
    EXPECT_EQ(list.toolTip(), QString::fromStdString(url + " (local URL)"));

    // Every entry fits the open list whole, and carries itself as its tooltip.
    const QFontMetrics metrics = list.view()->fontMetrics();
    // The popup view's minimum width must fit each entry's full text, and each item's tooltip must
    // equal its text.
    for (int i = 0; i < list.count(); ++i) {
        EXPECT_LE(metrics.horizontalAdvance(list.itemText(i)), list.view()->minimumWidth())
            << list.itemText(i).toStdString();
        EXPECT_EQ(list.itemData(i, Qt::ToolTipRole).toString(), list.itemText(i));
    }
    // The closed box shows the selected URL whole.
    EXPECT_TRUE(list.ShownText().startsWith(QString::fromStdString(url)))
        << list.ShownText().toStdString();

    // Clearing the clipboard first keeps stale text from passing the check.
    QGuiApplication::clipboard()->clear();
    list.setFocus();
    // The copy shortcut puts the URL without its mark on the clipboard and keeps the selection.
    QTest::keySequence(&list, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(url));
    EXPECT_EQ(list.currentIndex(), 0);  // copying selects nothing else
    list.setCurrentIndex(2);
    EXPECT_EQ(list.toolTip(),
              "http://localhost:" + QString::number(port_) + " (this computer only)");
    // Index 2 is the localhost entry; CopyCurrentUrl copies it directly, again without the mark.
    list.CopyCurrentUrl();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://localhost:" + QString::number(port_));
}

TEST_F(MainWindowTest, TheClosedBoxShortensTheMarkBeforeTheUrl) {
    UrlListBox list;
    // A standalone box 195 pixels wide, with four entries each built to hit one way of shortening.
    list.resize(195, 21);
    const std::vector<std::string> entries = {
        "http://10.0.0.2 (local URL)",
        "http://10.0.0.2:8080 (local URL, and a remark too long to show)",
        "http://localhost:65535 (this computer only)",
        "http://203.0.113.7:65535/a-path-far-too-long-for-the-box (local URL)",
    };
    list.SetEntries(entries, 0);
    int whole = 0, markShortened = 0, middleElided = 0;
    for (int i = 0; i < list.count(); ++i) {
        list.setCurrentIndex(i);
        const QString entry = list.currentText();
        const QString shown = list.ShownText();
        EXPECT_EQ(list.toolTip(), entry);
        // Whatever is shown must fit the box's width, and the tooltip always holds the full entry.
        EXPECT_LE(list.fontMetrics().horizontalAdvance(shown), list.width()) << shown.toStdString();
        if (shown == entry) {
            ++whole;
        } else if (shown.startsWith(list.CurrentUrl())) {
            // The URL fits, so only the mark is cut and ends in an ellipsis (U+2026).
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            ++markShortened;
        } else {
            // Too long even alone: both ends of the URL stay in sight.
            EXPECT_TRUE(shown.startsWith("http://203.0")) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith("URL)")) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            ++middleElided;
        }
        EXPECT_GE(list.view()->minimumWidth(), list.view()->fontMetrics().horizontalAdvance(entry));
    }
    // One entry fits whole, two lose part of their mark, and the long path is elided in the
    // middle: each entry lands in exactly one case at this width.
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(markShortened, 2);
    EXPECT_EQ(middleElided, 1);
    // An empty list with no selection leaves an empty tooltip and an empty current URL.
    list.SetEntries({}, std::nullopt);
    EXPECT_EQ(list.toolTip(), "");
    EXPECT_EQ(list.CurrentUrl(), "");
}

TEST_F(MainWindowTest, CountersStayReadablePastTenGigabytes) {
    // The widest texts each counter can show, in bytes and in units.
    for (const std::uint64_t bytes :
         {88888888ull, 888800000ull, 10737418240ull, 888800000000ull, 18446744073709551615ull}) {
        // The byte counts, up to the largest uint64, are formatted with comma separators; each
        // text must fit both counter labels.
        const QString text = QString::fromStdString(FormatCounter(bytes, ","));
        for (QLabel* label : {Main().SentLabel(), Main().ReceivedLabel()}) {
            EXPECT_LE(label->fontMetrics().horizontalAdvance(text), label->width())
                << text.toStdString();
        }
    }
    Main().CounterTick();
    // After a tick with no traffic, the sent counter's tooltip shows the exact count, "0 (bytes)".
    EXPECT_EQ(Main().SentLabel()->toolTip(), "0 (bytes)");
}

TEST_F(MainWindowTest, StartErrorsLeaveTheStoppedLook) {
    // A port of 8080.7 rounds to 8081 and the folder does not exist; answers queues a "no" for the
    // first question the start asks.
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
    // chosenFolder is what the fake desktop's folder chooser returns, and F5 writes it into the
    // folder box.
    desktop_.chosenFolder = share_.Path();
    QTest::keyClick(&Main(), Qt::Key_F5);
    EXPECT_EQ(Main().FolderEdit()->text(), QString::fromStdString(share_.Path()));

    // F1 opens the help index, F4 shows About, and F3 shows the plugin manager, which hides the
    // main window.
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
    // F6 falls back to minimising and leaves the window visible, because this fixture has no tray
    // to restore it from.
    QTest::keyClick(&Main(), Qt::Key_F6);
    EXPECT_TRUE(Main().isMinimized());
    EXPECT_TRUE(Main().isVisible());  // the desktop offers no tray to come back from
}

TEST_F(MainWindowTest, F8AsksAndNoLeavesEverythingAsItWas) {
    FillBoxes();
    Main().StartStop();
    QSignalSpy finished(shell_.get(), &DesktopShell::finished);
    // The "no" answer must leave the window shown, the service running, no finished signal and
    // fileshare.ini unwritten.
    desktop_.answers = {false};
    QTest::keyClick(&Main(), Qt::Key_F8);
    EXPECT_EQ(desktop_.messages.back().text, "Do you want to exit?");
    EXPECT_TRUE(Main().isVisible());
    EXPECT_TRUE(shell_->State().Running());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(std::filesystem::exists(home_.PathOf("fileshare.ini")));

    // On "yes", exit emits finished once, stops the service and writes the settings as two CRLF
    // lines, the port and the share path.
    desktop_.answers = {true};
    QTest::keyClick(&Main(), Qt::Key_F8);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(shell_->State().Running());
    EXPECT_EQ(ReadFile(home_.PathOf("fileshare.ini")),
              "PortNum=" + std::to_string(port_) + "\r\nRootPath=" + share_.Path() + "\r\n");
}

TEST_F(MainWindowTest, ClosingTheWindowRunsTheExitSequenceOnce) {
    QSignalSpy finished(shell_.get(), &DesktopShell::finished);
    // A window close runs the exit once, without the F8 question, and still writes fileshare.ini.
    Main().close();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(std::filesystem::exists(home_.PathOf("fileshare.ini")));
    EXPECT_TRUE(desktop_.messages.empty());  // the desktop's close asks nothing
}

}  // namespace
}  // namespace tarnbrook
