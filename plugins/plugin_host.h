// Running plug-ins: the list of installed plug-ins, resident plug-ins that
// live from service start to stop, and per-request plug-ins whose answer is
// taken once the program has ended. Runs of one plug-in go one after
// another; each run's answer file is opened for its own visitor and removed
// before the next run starts, so no visitor ever gets another's answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/child_process.h"
#include "platform/event_loop.h"
#include "platform/unique_fd.h"
#include "plugins/plugin_routing.h"
#include "plugins/plugin_table.h"
#include "plugins/plugins_folder_watch.h"

namespace tarnbrook {

struct PluginTiming {
    // A per-request plug-in still running after this is ended: not found.
    std::chrono::milliseconds timeLimit{10000};
    // Between asking a resident plug-in to end and forcing it.
    std::chrono::milliseconds endGrace{3000};
};

// Runs of one plug-in that may wait for their turn; one more is Busy.
inline constexpr std::size_t kMaxWaitingRuns = 8;

struct PluginCall {
    PluginRequest request;
    std::string rawQuery;       // the query as it came, undecoded: QUERY_STRING
    std::string clientAddress;  // REMOTE_ADDR
    // Asked when a queued run's turn comes; false: the visitor has gone, the run is dropped
    // (done is still called, with Kind::Failed). Empty function: always wanted.
    std::function<bool()> stillWanted;
};

struct PluginAnswer {
    enum class Kind { Answered, Failed, Busy } kind = Kind::Failed;
    UniqueFd file;           // Answered: the answer written for this call, opened for it alone
    std::uint64_t size = 0;  // its size in bytes
    bool page = false;       // the answer file ends in ".tbk": placed into the page frame
};

// The bytes of an Answered answer; nothing when it is larger than limit or
// cannot be read whole.
std::optional<std::string> ReadPluginAnswer(const PluginAnswer& answer, std::uint64_t limit);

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
    // From now on, a plug-in folder copied into the plug-ins folder, removed
    // or given another setting.ini calls changed (on the loop) once the
    // folder is quiet, when the list read then differs from the host's. The
    // owner reloads the list there, as the plug-in manager's Apply does.
    void WatchPluginsFolder(std::function<void()> changed);

    // Asks every resident plug-in the host started to end; forced after a grace.
    void StopResidentPlugins(bool serviceRunning);
    // Waits (at exit) until the plug-ins asked to end have ended, forcing
    // those still running after the grace.
    void WaitForEndingPlugins();

    // Does what a request to a plug-in's address needs and hands over its
    // answer. A per-request run counts as answered only when the program
    // exited with status 0 in time and wrote its answer file; anything else
    // is Failed (the visitor gets the not-found page). With kMaxWaitingRuns
    // runs of the plug-in already waiting, the call is Busy at once.
    // done runs on the loop thread, never inside Run itself (post it), and before the next run of
    // the same plug-in starts.
    void Run(PluginCall call, std::function<void(PluginAnswer)> done);

    // How the latest per-request run of the plug-in in that folder ended;
    // nothing when none has ended yet or the latest one could not start.
    std::optional<ProcessExit> LastExitStatus(std::string_view folder) const;

  private:
    struct Job {
        PluginCall call;
        std::function<void(PluginAnswer)> done;
    };
    struct Running {
        ChildProcess process;
        EventLoop::WatchId watch = 0;
        std::unique_ptr<Timer> limit;
        bool timedOut = false;
        Job job;
    };
    struct Resident {
        ChildProcess process;
        EventLoop::WatchId watch = 0;
        std::unique_ptr<Timer> force;  // set while it is being ended
    };

    // Calls done on the loop, after Run has returned.
    void Post(std::function<void(PluginAnswer)> done, PluginAnswer answer);
    void ScheduleNext(const std::string& folder);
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
    std::set<std::string> scheduled_;                // folders whose next start is posted
    std::map<std::string, std::optional<ProcessExit>, std::less<>> lastExit_;
    std::map<pid_t, Resident> residents_;
    std::function<void()> pluginsChanged_;
    std::unique_ptr<PluginsFolderWatch> folderWatch_;
    // Posted work finds the host gone through this.
    std::shared_ptr<PluginHost*> self_ = std::make_shared<PluginHost*>(this);
};

}  // namespace tarnbrook
