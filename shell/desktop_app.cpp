/*
 * Wires the desktop session together and runs it. DesktopShell owns the main window's state, the
 * main window and the tray icon, and builds the About and plug-in manager windows on first
 * request. It routes the main window's requests and the tray's commands, and secondary windows
 * that close bring the main window back. RunDesktop checks for a usable display before Qt starts,
 * blocks the stop signals and picks the program folder. It then hands off to an already running
 * window if there is one, or else registers its own and runs Qt until the shell emits finished.
 */
#include "shell/desktop_app.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>

#include <cstdlib>
#include <iostream>

#include "platform/display_plan.h"
#include "platform/display_probe.h"
#include "platform/stop_signals.h"
#include "platform/window_directory.h"
#include "shell/loop_driver.h"
#include "shell/qt_desktop.h"
#include "shell/serve_command.h"
#include "shell/site_pages.h"

#ifndef TARNBROOK_SITE_ADDRESS
// Used only when the build defines no site address; it becomes options.siteAddress.
#define TARNBROOK_SITE_ADDRESS "http://tarnbrook.example"
#endif

namespace tarnbrook {

// The members are built in declaration order, so state_ exists before main_ and tray_, which both
// take it.
DesktopShell::DesktopShell(EventLoop& loop, Desktop& desktop, ServerOptions options,
                           MainWindowState::AddressSource addresses)
    : state_(loop, desktop, std::move(options), std::move(addresses)),
      main_(std::make_unique<MainWindow>(state_)),
      tray_(state_.Flash()) {
    state_.SetGroupSeparator(QLocale().groupSeparator().toStdString());
    // The hooks let the widget-free state redraw the address list, flash the tray icon and show
    // the router status. They capture this, and state_ dies with the shell.
    state_.SetHooks({[this] { main_->ShowAddressList(); }, [this] { tray_.StartFlash(); },
                     [this] { main_->ShowRouterStatus(); }});
    main_->setWindowIcon(tray_.CurrentIcon());

    connect(main_.get(), &MainWindow::pluginManagerRequested, this,
            &DesktopShell::OpenPluginManager);
    connect(main_.get(), &MainWindow::helpRequested, this, [this] { state_.ShowHelp(); });
    connect(main_.get(), &MainWindow::aboutRequested, this, &DesktopShell::ShowAbout);
    connect(main_.get(), &MainWindow::hideToTrayRequested, this, &DesktopShell::HideToTray);
    // RunDesktop connects finished to the application's quit, so this is where the Qt loop ends.
    connect(main_.get(), &MainWindow::exited, this, [this] {
        // The other windows close with the program, without steps of their own.
        if (about_) about_->hide();
        if (manager_) manager_->hide();
        tray_.Remove();
        emit finished();
    });
    connect(&tray_, &TrayIcon::restoreRequested, this, &DesktopShell::RestoreMainWindow);
    connect(&tray_, &TrayIcon::commandChosen, this, &DesktopShell::RunTrayCommand);
    connect(&tray_, &TrayIcon::iconChanged, main_.get(), &QWidget::setWindowIcon);
    connect(&tray_, &TrayIcon::availabilityChanged, this, &DesktopShell::TrayAvailabilityChanged);
}

// Both windows have no parent, so they are deleted by hand. A window that is already gone leaves a
// null QPointer, and delete then does nothing. The manager goes here, before managerState_, which
// it refers to, is destroyed with the members.
DesktopShell::~DesktopShell() {
    delete about_;
    delete manager_;
}

void DesktopShell::Launch() {
    // The window is centred in the screen's available area; this is skipped when it has no screen.
    if (const QScreen* screen = main_->screen()) {
        const QRect area = screen->availableGeometry();
        main_->move(area.center() - QPoint(main_->width() / 2, main_->height() / 2));
    }
    main_->show();
    // HideToTray reads this to decide whether hiding would strand the window.
    trayAdded_ = tray_.Add();
}

void DesktopShell::TrayAvailabilityChanged(bool available) {
    trayAdded_ = available;
    // Hidden with no tray to come back from; hidden behind the plug-in
    // manager is another matter.
    if (!available && !main_->isVisible() && !(manager_ && manager_->isVisible())) {
        main_->showMinimized();
    }
}

void DesktopShell::ShowAbout() {
    if (!about_) {
        // It is built with no parent and deletes itself on close, so about_ turns null and the
        // next request builds a fresh window.
        about_ = new AboutWindow();
        about_->setWindowIcon(tray_.CurrentIcon());
        connect(about_, &AboutWindow::linkRequested, this, [this](ProductLink link) {
            OpenProductLink(link, state_.OwnerDesktop(), state_.Server().ProgramFolder());
        });
        // The main window comes back into view, in the state it had.
        connect(about_, &AboutWindow::closed, this, [this] { main_->setVisible(true); });
        // Centring happens once, when the window is built; a window that is still open keeps its
        // place.
        if (const QScreen* screen = main_->screen()) {
            const QRect area = screen->availableGeometry();
            about_->move(area.center() - QPoint(about_->width() / 2, about_->height() / 2));
        }
    }
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void DesktopShell::OpenPluginManager() {
    if (!manager_) {
        FileServer& server = state_.Server();
        // A new state is made, and filled, each time a new manager window is built. The callback
        // holds the server by reference, and the server lives in state_, which is destroyed after
        // managerState_.
        managerState_ =
            std::make_unique<PluginManagerState>(state_.OwnerDesktop(), server.ProgramFolder(),
                                                 [&server] { server.ReloadPluginList(); });
        managerState_->Fill(server.Plugins());
        manager_ = new PluginManagerWindow(*managerState_);
        manager_->setWindowIcon(tray_.CurrentIcon());
        connect(manager_, &PluginManagerWindow::closed, this, [this] { main_->show(); });
        if (const QScreen* screen = main_->screen()) {
            const QRect area = screen->availableGeometry();
            manager_->move(area.center() - QPoint(manager_->width() / 2, manager_->height() / 2));
        }
    }
    // The main window stays hidden while the manager is open; the manager's closed signal shows it
    // again.
    main_->hide();
    manager_->show();
    manager_->raise();
    manager_->activateWindow();
}

void DesktopShell::HideToTray() {
    // The window is minimised first, so that without a tray it is left minimised rather than
    // hidden.
    main_->showMinimized();
    // Without a tray the window stays minimised in the task bar, so that the
    // owner can always get it back.
    if (!trayAdded_) return;
    main_->hide();
    if (state_.Balloon().TakeFirstHide()) tray_.ShowBalloon();
}

void DesktopShell::RestoreMainWindow() {
    // Only the minimised bit is cleared, so a maximised window comes back maximised.
    main_->setWindowState(main_->windowState() & ~Qt::WindowMinimized);
    main_->show();
    main_->raise();
    main_->activateWindow();
}

void DesktopShell::RunTrayCommand(TrayCommand command) {
    switch (command) {
        case TrayCommand::Show:
            RestoreMainWindow();
            break;
        case TrayCommand::Help:
            state_.ShowHelp();
            break;
        case TrayCommand::About:
            ShowAbout();
            break;
        case TrayCommand::CheckUpdate:
            OpenProductLink(ProductLink::CheckUpdate, state_.OwnerDesktop(),
                            state_.Server().ProgramFolder());
            break;
        case TrayCommand::DownloadPlugins:
            OpenProductLink(ProductLink::DownloadPlugins, state_.OwnerDesktop(),
                            state_.Server().ProgramFolder());
            break;
        case TrayCommand::Exit:
            // Exit goes through close, so the main window's exit sequence runs, the same path
            // SIGINT and SIGTERM take.
            main_->close();
            break;
        case TrayCommand::None:
            break;
    }
}

int RunDesktop(std::optional<std::string> home, int argc, char** argv) {
    // Probed before Qt starts, which would end the process on a display that
    // does not answer. With no display named, QT_QPA_PLATFORM may still name
    // one that needs none (offscreen).
    const DisplayFacts facts =
        ProbeDisplays(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString());
    // named is true when an X11 or Wayland display name was found.
    const bool named = !facts.x11Name.empty() || !facts.waylandName.empty();
    const DisplayPlan display = PlanDisplay(facts);
    // With a display named, the plan must allow a window. With none, only an explicit
    // QT_QPA_PLATFORM lets the start go on.
    if (named ? !display.window : facts.qtPlatform.empty()) {
        std::cerr << "tarnbrook: "
                  << (display.problem.empty() ? "no display to show the window on"
                                              : display.problem)
                  << "; `tarnbrook serve` runs the server without one\n";
        return 1;
    }
    // The planned platform overrides any value the environment already held.
    if (!display.qtPlatform.empty()) ::setenv("QT_QPA_PLATFORM", display.qtPlatform.c_str(), 1);
    // SIGINT and SIGTERM close the window like the desktop would, so the exit
    // sequence runs; every thread started from here on keeps them blocked.
    UniqueFd stopFd = BlockStopSignals().ValueOr(UniqueFd());

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnbrook"));
    // The program ends only on finished, because a window hidden in the tray leaves no window
    // open.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(DefaultWindowFont());

    EventLoop loop;
    LoopDriver driver(loop);
    QtDesktop desktop(loop);
    ServerOptions options;
    // An installed program's own folder is read-only: the window then works
    // in the user's folder, prepared on first use, as `serve` does.
    std::string folderError;
    const std::optional<std::string> programFolder = ChosenProgramFolder(home, &folderError);
    if (!programFolder) {
        std::cerr << "tarnbrook: " << folderError << std::endl;
        return 1;
    }
    options.programFolder = *programFolder;
    options.siteAddress = TARNBROOK_SITE_ADDRESS;

    // One window per user: a second start shows the first one instead.
    const auto windows = WindowDirectory::Open();
    // The same title serves both to find a running window and to register this one.
    constexpr std::string_view kTitle = "Tarnbrook Pro";
    if (windows && windows->Find(kTitle)) {
        // The result of Send is ignored; a second start exits with 0 either way.
        static_cast<void>(windows->Send(kTitle, {WindowCommand::Show, WindowCommand::Raise}));
        return 0;
    }

    DesktopShell shell(loop, desktop, options);
    desktop.SetOwnerWindow(&shell.Main());
    std::optional<WindowRegistration> registration;
    if (windows) {
        // The registration lives until RunDesktop returns, and its commands reach the shell
        // through the event loop.
        registration.emplace(loop, *windows, std::string(kTitle), [&shell](WindowCommand command) {
            switch (command) {
                case WindowCommand::Show:
                    shell.RestoreMainWindow();
                    break;
                case WindowCommand::Raise:
                    shell.Main().raise();
                    shell.Main().activateWindow();
                    break;
                case WindowCommand::Flash:
                    QApplication::alert(&shell.Main());
                    break;
            }
        });
    }
    // The loop drains every queued signal record, so the descriptor stops reading ready, and then
    // closes the main window once.
    loop.Watch(stopFd.Get(), EPOLLIN, [&](std::uint32_t) {
        signalfd_siginfo info;
        while (::read(stopFd.Get(), &info, sizeof info) == sizeof info) {
        }
        shell.Main().close();
    });
    QObject::connect(&shell, &DesktopShell::finished, &app, &QApplication::quit);
    shell.Launch();
    // The process exit code is whatever app.exec returns after quit.
    return app.exec();
}

}  // namespace tarnbrook
