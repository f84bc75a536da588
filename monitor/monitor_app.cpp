#include "monitor/monitor_app.h"

#include <signal.h>
#include <sys/signalfd.h>

#include <QApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "channel/message_channel.h"
#include "monitor/desktop_notices.h"
#include "monitor/monitor_icon.h"
#include "monitor/monitor_tray.h"
#include "monitor/monitor_window.h"
#include "monitor/window_snapshot.h"
#include "platform/atomic_file.h"
#include "platform/event_loop.h"
#include "platform/runtime_folder.h"
#include "platform/stop_signals.h"
#include "platform/window_directory.h"

namespace tarnbrook {

int RunMonitorWindow(int argc, char** argv) {
    // Blocked before Qt starts its threads, so that only the signalfd sees them.
    UniqueFd stopFd = BlockStopSignals().ValueOr(UniqueFd());

    const auto windows = WindowDirectory::Open();
    if (!windows) {
        std::cerr << "gullwatch: the runtime folder is missing or not private to this user ("
                  << windows.Error().Text() << ")\n";
        return 1;
    }
    EventLoop loop;
    MonitorWindow* window = nullptr;  // commands before the window exists find nothing to do
    WindowRegistration title(loop, *windows, std::string(kMonitorWindowTitle),
                             [&window](WindowCommand command) {
                                 if (window) window->RunWindowCommand(command);
                             });
    // A second start brings the first one's window forward and ends.
    if (title.outcome() == WindowRegistration::Outcome::TitleTaken) {
        static_cast<void>(
            windows->Send(kMonitorWindowTitle, {WindowCommand::Show, WindowCommand::Raise}));
        return 0;
    }
    if (title.outcome() != WindowRegistration::Outcome::Registered) {
        std::cerr << "gullwatch: cannot register in the window directory ("
                  << title.failure().Text() << ")\n";
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Gullwatch");
    QApplication::setWindowIcon(MonitorIcon());
    // Hidden to the tray is still running.
    QApplication::setQuitOnLastWindowClosed(false);

    MonitorWindowState state(RunningProgramFolder());
    state.Start();
    DesktopNotices notices;
    MonitorWindow monitorWindow(state, notices);
    window = &monitorWindow;
    MonitorTray tray(monitorWindow);
    monitorWindow.SetTrayAvailable(tray.Available());
    QObject::connect(&tray, &MonitorTray::availabilityChanged, &monitorWindow,
                     &MonitorWindow::SetTrayAvailable);
    notices.SetFallback(&tray.Icon());
    QObject::connect(&monitorWindow, &MonitorWindow::unloaded, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    // Logging off or shutting down unloads as Exit does.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &monitorWindow,
                     [&monitorWindow] { monitorWindow.Unload(); });
    QObject::connect(&app, &QApplication::aboutToQuit, &monitorWindow,
                     [&monitorWindow] { monitorWindow.Unload(); });

    if (const char* stateFile = std::getenv(kStateFileVariable); stateFile && *stateFile) {
        const std::string path = stateFile;
        QObject::connect(
            &monitorWindow, &MonitorWindow::changed, &monitorWindow, [&monitorWindow, path] {
                static_cast<void>(
                    ReplaceFileAtomically(path, SnapshotJson(monitorWindow.Snapshot())));
            });
    }

    loop.Watch(stopFd.Get(), EPOLLIN, [&](std::uint32_t) {
        signalfd_siginfo info;
        while (::read(stopFd.Get(), &info, sizeof info) == sizeof info) {
        }
        monitorWindow.Unload();
    });
    // The window directory's commands and the signals arrive through the
    // event loop, which Qt's loop drives from its descriptor.
    QSocketNotifier loopEvents(loop.PollFd(), QSocketNotifier::Read);
    QObject::connect(&loopEvents, &QSocketNotifier::activated, &app, [&loop] { loop.RunOnce(0); });

    monitorWindow.Start();
    tray.Show();
    // Without a tray a hidden window could not be found again.
    if (!tray.Available()) monitorWindow.ShowFromTray();
    if (const std::string& problem = state.Monitor().StartProblem(); !problem.empty()) {
        std::cerr << "gullwatch: " << problem << std::endl;
        notices.ShowBalloon({"Gullwatch", CutCharacters(problem, kBalloonTextLength)});
    }
    const int code = QApplication::exec();
    monitorWindow.Unload();
    return code;
}

}  // namespace tarnbrook
