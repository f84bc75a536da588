// gullwatch: the monitor of visitor messages. With a desktop it shows its
// window and tray icon; without one (or with --no-window, with a display that
// cannot be opened, or in a build without the desktop windows) it runs
// windowless: notices go to standard output, and SIGINT or SIGTERM ends it
// after the unload steps.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "channel/message_channel.h"
#include "monitor/message_monitor.h"
#include "monitor/monitor_command.h"
#ifdef TARNBROOK_GUI
#include "monitor/monitor_app.h"
#include "platform/display_probe.h"

#include <QLibraryInfo>
#endif
#include "platform/command_line.h"
#include "platform/event_loop.h"
#include "platform/runtime_folder.h"
#include "platform/stop_signals.h"
#include "platform/window_directory.h"

#ifndef TARNBROOK_VERSION
#define TARNBROOK_VERSION "unknown"
#endif

namespace {

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

void PrintNotice(const tarnbrook::MonitorNotice& notice) {
    // The notice's own line break is CR LF; a terminal wants LF.
    const std::string_view text = notice.text;
    const auto lineBreak = text.find("\r\n");
    if (lineBreak == std::string_view::npos) {
        std::cout << text << std::endl;
    } else {
        std::cout << text.substr(0, lineBreak) << '\n' << text.substr(lineBreak + 2) << std::endl;
    }
}

int RunWindowless() {
    tarnbrook::UniqueFd stopSignals = tarnbrook::BlockStopSignals().ValueOr(tarnbrook::UniqueFd());

    const auto windows = tarnbrook::WindowDirectory::Open();
    if (!windows) {
        std::cerr << "gullwatch: the runtime folder is missing or not private to this user ("
                  << windows.Error().Text() << ")\n";
        return 1;
    }
    tarnbrook::EventLoop loop;
    tarnbrook::WindowRegistration title(
        loop, *windows, std::string(tarnbrook::kMonitorWindowTitle),
        [](tarnbrook::WindowCommand command) {
            std::cout << "Window command: " << tarnbrook::WindowCommandText(command) << std::endl;
        });
    // A second start brings the first one forward and ends.
    if (title.outcome() == tarnbrook::WindowRegistration::Outcome::TitleTaken) {
        static_cast<void>(
            windows->Send(tarnbrook::kMonitorWindowTitle,
                          {tarnbrook::WindowCommand::Show, tarnbrook::WindowCommand::Raise}));
        return 0;
    }
    if (title.outcome() != tarnbrook::WindowRegistration::Outcome::Registered) {
        std::cerr << "gullwatch: cannot register in the window directory ("
                  << title.failure().Text() << ")\n";
        return 1;
    }

    loop.Watch(stopSignals.Get(), EPOLLIN, [&](std::uint32_t) { loop.Stop(); });

    tarnbrook::MessageMonitor monitor(tarnbrook::RunningProgramFolder());
    monitor.Start();
    // What cannot be kept is said, not dropped in silence.
    if (!monitor.StartProblem().empty())
        std::cerr << "gullwatch: " << monitor.StartProblem() << std::endl;
    tarnbrook::Timer intake(loop, [&] {
        if (const auto notice = monitor.PollChannel(LocalNow())) {
            PrintNotice(*notice);
            if (!notice->problem.empty())
                std::cerr << "gullwatch: " << notice->problem << std::endl;
        }
        if (intake.Interval() != monitor.PollInterval()) intake.SetInterval(monitor.PollInterval());
    });
    intake.Start(monitor.PollInterval());
    loop.Run();
    monitor.Unload();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const tarnbrook::CommandLine line =
        tarnbrook::ReadCommandLine(tarnbrook::GullwatchCommand(), args);
    // Answered before any display is probed or window opened.
    if (const auto code = tarnbrook::AnswerCommandLine(tarnbrook::GullwatchCommand(), line,
                                                       TARNBROOK_VERSION, std::cout, std::cerr)) {
        return *code;
    }
    const bool window = line.given.empty();  // --no-window is its only option
#ifdef TARNBROOK_GUI
    if (window) {
        // Probed before Qt starts, which would end the process on a display
        // that does not answer.
        const tarnbrook::DisplayPlan plan = tarnbrook::PlanDisplay(
            tarnbrook::ProbeDisplays(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()));
        if (!plan.problem.empty()) {
            std::cerr << "gullwatch: " << plan.problem
                      << ": running without a window; messages are still taken and logged"
                      << std::endl;
        }
        if (!plan.qtPlatform.empty()) ::setenv("QT_QPA_PLATFORM", plan.qtPlatform.c_str(), 1);
        if (plan.window) return tarnbrook::RunMonitorWindow(argc, argv);
    }
#else
    (void)window;
#endif
    return RunWindowless();
}
