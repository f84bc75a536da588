// The windows the main window leads to: About, the plug-in manager and the
// tray icon with its menu and flash.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <sys/socket.h>

#include <QEventLoop>
#include <QTimer>

#include "platform/atomic_file.h"
#include "shell/loop_driver.h"
#include "tests/shell/widgets/desktop_fixture.h"
#include "tests/support/result_printing.h"

namespace tarnbrook {
namespace {

using DesktopShellTest = testing::DesktopFixture;

// Clicks three pixels in from the top-left corner with the left button and no modifiers, a point
// that falls inside even a small label or button.
void Click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(3, 3));
}

// Pins About's title, size, label texts and OK button geometry, then checks that the help link
// opens the help index under the program folder and that OK destroys the window.
TEST_F(DesktopShellTest, AboutShowsTheEditionAndLinksToTheShippedHelp) {
    shell_->ShowAbout();
    AboutWindow* about = shell_->About();
    ASSERT_TRUE(about);
    EXPECT_EQ(about->windowTitle(), "About");
    EXPECT_EQ(about->size(), QSize(422, 184));
    EXPECT_EQ(about->Caption()->text(), "Tarnbrook Pro");
    EXPECT_EQ(about->VersionLabel()->text(), "Tarnbrook Pro 2.0");
    EXPECT_EQ(about->HelpLink()->text(), "Tarnbrook Help");
    EXPECT_EQ(about->OkButton()->geometry(), QRect(256, 141, 80, 24));
    // No label offers another edition or a web site.
    for (const QLabel* label : about->findChildren<QLabel*>()) {
        // Every QLabel child is scanned, so any label with a web address or a "Try" offer fails
        // here, and the streamed text names it.
        EXPECT_FALSE(label->text().contains("http")) << label->text().toStdString();
        EXPECT_FALSE(label->text().contains("Try")) << label->text().toStdString();
    }
    // The fake desktop records each opened URL, and the link must have produced exactly one, a
    // file: URL into the program folder.
    Click(about->HelpLink());
    EXPECT_EQ(desktop_.opened,
              (std::vector<std::string>{"file:" + home_.PathOf("help/index.html")}));
    Click(about->OkButton());
    // Closing only posts a deferred delete, so About() would still return the window until these
    // posted events are delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shell_->About());
}

TEST_F(DesktopShellTest, ClosingAboutBringsTheHiddenMainWindowBackStillMinimised) {
    // Minimising before hiding lets the test see that the minimised state survives the round trip
    // through the tray command.
    Main().showMinimized();
    Main().hide();
    // Opens About through the tray command, the path used while the main window is hidden.
    shell_->RunTrayCommand(TrayCommand::About);
    ASSERT_TRUE(shell_->About());
    // Closing About must show the main window again without taking it out of its minimised state.
    Click(shell_->About()->CloseButton());
    EXPECT_TRUE(Main().isVisible());
    EXPECT_TRUE(Main().isMinimized());
}

TEST_F(DesktopShellTest, PluginManagerAppliesTheOwnersChoicesAndGivesBackTheMainWindow) {
    // CRLF setting files: Static starts disabled with an empty StartFile and Tool starts enabled,
    // so the list should hold one unchecked and one checked item.
    home_.Write("Plugins/Static/setting.ini",
                "Enable=False\r\nStartFile=\r\nReturnFile=index.html\r\nDisplayName=Static\r\n");
    home_.Write("Plugins/Tool/setting.ini",
                "Enable=True\r\nStartFile=tool\r\nRunOnce=False\r\nDisplayName=Tool\r\n");
    shell_->OpenPluginManager();
    PluginManagerWindow* manager = shell_->Manager();
    ASSERT_TRUE(manager);
    // Opening the manager hides the main window; closing the manager at the end must bring it
    // back.
    EXPECT_FALSE(Main().isVisible());
    EXPECT_EQ(manager->windowTitle(), "Plugin");
    EXPECT_EQ(manager->size(), QSize(191, 435));
    EXPECT_TRUE(manager->EnableBox()->isChecked());
    ASSERT_EQ(manager->PluginList()->count(), 2);

    QListWidgetItem* staticItem =
        manager->PluginList()->findItems("Static", Qt::MatchExactly).value(0);
    QListWidgetItem* toolItem = manager->PluginList()->findItems("Tool", Qt::MatchExactly).value(0);
    ASSERT_TRUE(staticItem && toolItem);
    EXPECT_EQ(staticItem->checkState(), Qt::Unchecked);
    EXPECT_EQ(toolItem->checkState(), Qt::Checked);
    // Config and About follow the current item: both are disabled while the disabled Static is
    // selected, and Config is enabled for Tool.
    manager->PluginList()->setCurrentItem(staticItem);
    EXPECT_FALSE(manager->ConfigButton()->isEnabled());
    EXPECT_FALSE(manager->AboutButton()->isEnabled());
    manager->PluginList()->setCurrentItem(toolItem);
    EXPECT_TRUE(manager->ConfigButton()->isEnabled());

    staticItem->setCheckState(Qt::Checked);
    Click(manager->ApplyButton());
    EXPECT_EQ(desktop_.messages.back().text, "Applied.");
    // "Enable=True\r\n" is 11 characters plus CRLF, 13 in all, so substr(0, 13) compares only the
    // rewritten first line and ignores the rest of the file.
    EXPECT_EQ(ReadFile(home_.PathOf("Plugins/Static/setting.ini"))->substr(0, 13),
              "Enable=True\r\n");
    // The host serves it at once.
    const auto& table = shell_->State().Server().Plugins().PluginTable;
    // With both plugins enabled, the running server's table holds two entries after Apply, without
    // a restart.
    EXPECT_EQ(table.size(), 2u);

    // Unticking the global box writes plugin.cfg as a single CRLF line and empties the server's
    // table.
    manager->EnableBox()->setChecked(false);
    Click(manager->ApplyButton());
    EXPECT_EQ(ReadFile(home_.PathOf("plugin.cfg")), "EnablePlugin=False\r\n");
    EXPECT_TRUE(shell_->State().Server().Plugins().PluginTable.empty());

    // No installer exists in the fresh program folder, so Install reports that and opens the
    // Plugins folder instead.
    Click(manager->InstallButton());
    EXPECT_TRUE(desktop_.messages.back().text.starts_with("Can not find Installer"));
    EXPECT_EQ(desktop_.opened.back(), "file:" + home_.PathOf("Plugins/"));
    manager->close();
    EXPECT_TRUE(Main().isVisible());
}

TEST_F(DesktopShellTest, TrayMenuHoldsItsItemsInOrder) {
    const QList<QAction*> actions = shell_->Tray().Menu().actions();
    // The menu must match kTrayMenu row for row: each action's data holds the row's id, and a row
    // with empty text must be a separator; the streamed index names the failing row.
    ASSERT_EQ(actions.size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(actions[i]->data().toInt(), kTrayMenu[i].id) << i;
        EXPECT_EQ(actions[i]->isSeparator(), kTrayMenu[i].text.empty()) << i;
        if (!actions[i]->isSeparator()) {
            EXPECT_EQ(actions[i]->text().toStdString(), kTrayMenu[i].text);
        }
    }
    // Check Update must produce the only message, naming the edition and version, and Download
    // Plugins must produce the only opened page, the plugins help page.
    actions[4]->trigger();  // Check Update
    actions[5]->trigger();  // Download Plugins
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_NE(desktop_.messages[0].text.find("Tarnbrook Pro 2.0"), std::string::npos);
    EXPECT_EQ(desktop_.opened,
              (std::vector<std::string>{"file:" + home_.PathOf("help/plugins.html")}));
}

TEST_F(DesktopShellTest, TrayShowRestoresAndExitEndsWithoutAsking) {
    // Starting the service first means Exit has to stop a running server, not a stopped one.
    FillBoxes();
    Main().StartStop();
    Main().showMinimized();
    Main().hide();
    // Show must make visible and un-minimise a window that was hidden while minimised.
    shell_->Tray().Menu().actions()[0]->trigger();  // Show
    EXPECT_TRUE(Main().isVisible());
    EXPECT_FALSE(Main().isMinimized());

    // The spy counts finished emissions: a tray Exit ends exactly once and, unlike F8, shows no
    // question.
    QSignalSpy finished(shell_.get(), &DesktopShell::finished);
    Main().hide();
    shell_->Tray().Menu().actions()[7]->trigger();  // Exit
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(desktop_.messages.empty());
    EXPECT_FALSE(shell_->State().Running());
    // Exiting writes fileshare.ini into the program folder.
    EXPECT_TRUE(std::filesystem::exists(home_.PathOf("fileshare.ini")));
}

TEST_F(DesktopShellTest, WithoutATrayTheMainWindowMinimisesAndATrayThatGoesBringsItBack) {
    // With the tray reported gone, HideToTray falls back to minimising and leaves the window
    // visible.
    shell_->TrayAvailabilityChanged(false);
    shell_->HideToTray();
    EXPECT_TRUE(Main().isVisible()) << "never hidden to a tray that is not there";
    EXPECT_TRUE(Main().isMinimized());

    shell_->RestoreMainWindow();
    // Once a tray is back the window can hide; losing the tray while hidden must bring the window
    // back, still minimised, so it stays reachable.
    shell_->TrayAvailabilityChanged(true);
    shell_->HideToTray();
    EXPECT_FALSE(Main().isVisible());
    shell_->TrayAvailabilityChanged(false);
    EXPECT_TRUE(Main().isVisible());
    EXPECT_TRUE(Main().isMinimized());
}

TEST_F(DesktopShellTest, TheTrayIconFollowsTheDesktopsTray) {
    TrayFlash flash;
    bool available = false;
    // A standalone TrayIcon whose availability comes from the lambda, so the test can switch the
    // desktop's tray on and off by setting a bool.
    TrayIcon tray(flash, nullptr, [&available] { return available; });
    QSignalSpy changes(&tray, &TrayIcon::availabilityChanged);
    // Add fails and shows no icon while the lambda reports no tray.
    EXPECT_FALSE(tray.Add());
    EXPECT_FALSE(tray.Shown());
    available = true;
    tray.CheckAvailability();
    tray.CheckAvailability();
    // Two checks that see the same answer emit one signal: availabilityChanged fires only on a
    // change and carries the new state.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_TRUE(changes[0][0].toBool());
    EXPECT_TRUE(tray.Available());
    available = false;
    tray.CheckAvailability();
    EXPECT_EQ(changes.count(), 2);
    // Losing the tray emits the second change and drops the icon.
    EXPECT_FALSE(tray.Shown()) << "no icon kept for a tray that went";
}

TEST_F(DesktopShellTest, DownloadEventsFlashTheIconsForTenTicks) {
    TrayIcon& tray = shell_->Tray();
    // A pixmap's cacheKey identifies the image, so comparing keys tells whether the shown icon was
    // swapped.
    const qint64 normal = tray.CurrentIcon().cacheKey();
    shell_->State().FlashIcon();
    EXPECT_TRUE(tray.FlashTimerRunning());
    QSignalSpy changes(&tray, &TrayIcon::iconChanged);
    // The ticks are driven by hand instead of waiting for the timer: the first swaps the icon, the
    // tenth stops the timer and restores the normal icon, and each emits iconChanged, ten in all.
    tray.FlashTick();
    EXPECT_NE(tray.CurrentIcon().cacheKey(), normal);
    for (int i = 1; i < 10; ++i) tray.FlashTick();
    EXPECT_FALSE(tray.FlashTimerRunning());
    EXPECT_EQ(tray.CurrentIcon().cacheKey(), normal);
    EXPECT_EQ(changes.count(), 10);
    // The main window's icon also ends on the normal one.
    EXPECT_EQ(Main().windowIcon().cacheKey(), normal);
}

TEST_F(DesktopShellTest, ServerAnswersWhileANestedLoopRunsAsUnderAMessageBox) {
    // The driver stays alive for the whole test; the request below has to be answered from inside
    // the Qt loop that nested.exec() runs.
    LoopDriver driver(loop_);
    FillBoxes();
    Main().StartStop();
    ASSERT_TRUE(shell_->State().Running());
    UniqueFd client = testing::ConnectToLoopback(port_);
    ASSERT_TRUE(client.Valid());
    // A raw loopback client sends a whole request with Connection: close, so the server closes
    // after answering and recv returning 0 marks the end.
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ::send(client.Get(), request.data(), request.size(), 0);

    // The loop a modal message box, menu or chooser runs.
    QEventLoop nested;
    std::string reply;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        char buffer[4096];
        // MSG_DONTWAIT keeps the 10 ms poll from blocking the nested loop; a negative return (no
        // data yet) is ignored and the next tick tries again.
        const ssize_t n = ::recv(client.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) reply.append(buffer, static_cast<std::size_t>(n));
        if (n == 0) nested.quit();  // answered and closed
    });
    poll.start(10);
    // The five-second single shot ends the loop if the server never closes, so the test fails on
    // the checks below instead of hanging.
    QTimer::singleShot(5000, &nested, &QEventLoop::quit);
    nested.exec();
    // Both the status line and the end of the HTML page must have arrived before the close.
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK")) << reply.substr(0, 40);
    EXPECT_NE(reply.find("</html>"), std::string::npos);
}

}  // namespace
}  // namespace tarnbrook
