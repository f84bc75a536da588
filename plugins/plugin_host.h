// Running plug-ins: the list of installed plug-ins, resident plug-ins that
// live from service start to stop, and per-request plug-ins whose answer is
// read once the program has ended. Requests to one plug-in run one after
// another, so two visitors never read each other's answer file.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/child_process.h"
#include "platform/event_loop.h"
#include "plugins/plugin_routing.h"
#include "plugins/plugin_table.h"

namespace tarnbrook {

struct PluginTiming {
    // A per-request plug-in still running after this is ended: not found.
    std::chrono::milliseconds timeLimit{10000};
    // Between asking a resident plug-in to end and forcing it.
    std::chrono::milliseconds endGrace{3000};
};

class PluginHost {
  public:
    PluginHost(EventLoop& loop, std::string programFolder, PluginTiming timing = {});
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;
    ~PluginHost();

    const PluginList& Plugins() const { return plugins_; }
    // The plug-ins folder with every link resolved; "" when it does not exist.
    const std::string& RealPluginsFolder() const { return realPluginsFolder_; }

    // Reads the list anew (and records the plug-ins folder in the key store);
    // while the service runs, starts the resident plug-ins.
    void LoadPluginList(bool serviceRunning);
    // Asks every resident plug-in the host started to end; forced after a grace.
    void StopResidentPlugins(bool serviceRunning);
    // Waits (at exit) until the plug-ins asked to end have ended, forcing
    // those still running after the grace.
    void WaitForEndingPlugins();

    // Does what a request to a plug-in's address needs before its answer file
    // is read; then done(true), or done(false) when the visitor gets the
    // not-found page (the program could not start or ran out of time).
    // done runs on the loop, before the next request to the same plug-in.
    void Run(const PluginRequest& request, std::function<void(bool)> done);

  private:
    struct Job {
        PluginRequest request;
        std::function<void(bool)> done;
    };
    struct Running {
        ChildProcess process;
        EventLoop::WatchId watch = 0;
        std::unique_ptr<Timer> limit;
        bool timedOut = false;
        std::function<void(bool)> done;
    };
    struct Resident {
        ChildProcess process;
        EventLoop::WatchId watch = 0;
        std::unique_ptr<Timer> force;  // set while it is being ended
    };

    void StartNext(const std::string& folder);
    void OnRequestPluginEnded(const std::string& folder);
    bool StartResident(PluginEntry& entry);
    void OnResidentEnded(pid_t pid);

    EventLoop& loop_;
    std::string programFolder_;
    PluginTiming timing_;
    PluginList plugins_;
    std::string realPluginsFolder_;
    std::map<std::string, std::deque<Job>> queues_;  // by folder name, jobs not yet run
    std::map<std::string, Running> running_;         // by folder name
    std::map<pid_t, Resident> residents_;
};

}  // namespace tarnbrook
