#include "plugins/plugin_host.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>

#include <memory>

#include "plugins/key_store.h"

namespace tarnbrook {

PluginHost::PluginHost(EventLoop& loop, std::string programFolder, PluginTiming timing)
    : loop_(loop), programFolder_(std::move(programFolder)), timing_(timing) {}

PluginHost::~PluginHost() {
    for (auto& [folder, run] : running_) loop_.Unwatch(run.watch);
    for (auto& [pid, resident] : residents_) loop_.Unwatch(resident.watch);
}

void PluginHost::LoadPluginList(bool serviceRunning) {
    plugins_ = ReadPluginList(programFolder_);
    std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(plugins_.PluginsFolder.c_str(), nullptr), &std::free);
    realPluginsFolder_ = real ? real.get() : "";
    SaveRegistryText("PluginPath", plugins_.PluginsFolder + "/");
    if (!serviceRunning) return;
    for (PluginEntry& entry : plugins_.PluginTable) {
        if (entry.IsResident() && !entry.StartFile.empty()) StartResident(entry);
    }
}

bool PluginHost::StartResident(PluginEntry& entry) {
    const std::string program =
        plugins_.PluginsFolder + "/" + entry.FolderName + "/" + entry.StartFile;
    auto process = ChildProcess::Start(program, {});
    if (!process) return false;
    const pid_t pid = process->Pid();
    entry.ProcessId = std::to_string(pid);
    Resident resident{std::move(*process), 0, nullptr};
    resident.watch = loop_.Watch(resident.process.PidFd(), EPOLLIN,
                                 [this, pid](std::uint32_t) { OnResidentEnded(pid); });
    residents_.emplace(pid, std::move(resident));
    return true;
}

void PluginHost::OnResidentEnded(pid_t pid) {
    auto it = residents_.find(pid);
    if (it == residents_.end() || !it->second.process.Reap()) return;
    loop_.Unwatch(it->second.watch);
    // Its number stays recorded, so it is not started again until the list
    // is read anew; only the process is gone.
    loop_.Defer([timer = std::shared_ptr<Timer>(std::move(it->second.force))] {});
    residents_.erase(it);
}

void PluginHost::StopResidentPlugins(bool serviceRunning) {
    if (!serviceRunning) return;
    for (const PluginEntry& entry : plugins_.PluginTable) {
        if (!entry.IsResident() || entry.ProcessId.empty()) continue;
        // Only a process this host started and that still runs is signalled.
        auto it = residents_.find(static_cast<pid_t>(std::stol(entry.ProcessId)));
        if (it == residents_.end() || it->second.force) continue;
        Resident& resident = it->second;
        resident.process.Signal(SIGTERM);
        const pid_t pid = it->first;
        resident.force = std::make_unique<Timer>(loop_, [this, pid] {
            auto r = residents_.find(pid);
            if (r == residents_.end()) return;
            r->second.process.Signal(SIGKILL);
            r->second.force->Stop();
        });
        resident.force->Start(timing_.endGrace);
    }
}

void PluginHost::WaitForEndingPlugins() {
    const auto deadline = std::chrono::steady_clock::now() + timing_.endGrace;
    for (auto& [pid, resident] : residents_) {
        if (!resident.force) continue;
        for (;;) {
            if (resident.process.Reap()) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                resident.process.Signal(SIGKILL);
                pollfd p{resident.process.PidFd(), POLLIN, 0};
                ::poll(&p, 1, 1000);
                resident.process.Reap();
                break;
            }
            pollfd p{resident.process.PidFd(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        }
    }
}

void PluginHost::Run(const PluginRequest& request, std::function<void(bool)> done) {
    if (request.kind != PluginRequest::Kind::Answer) {
        done(false);
        return;
    }
    PluginEntry& entry = plugins_.PluginTable[request.entry];
    switch (request.start) {
        case PluginRequest::Start::Nothing:
            done(true);
            return;
        case PluginRequest::Start::Resident:
            // A resident plug-in never gets the query; its answer file is read
            // at once. A program that cannot start is tried again next time.
            done(entry.ProcessId.empty() ? StartResident(entry) : true);
            return;
        case PluginRequest::Start::PerRequest:
            break;
    }
    // A zero byte cannot travel in a command line: such a query cannot be
    // handed over as it is.
    if (request.argument.find('\0') != std::string::npos) {
        done(false);
        return;
    }
    const std::string folder = entry.FolderName;
    queues_[folder].push_back(Job{request, std::move(done)});
    if (!running_.contains(folder)) StartNext(folder);
}

void PluginHost::StartNext(const std::string& folder) {
    auto queue = queues_.find(folder);
    while (queue != queues_.end() && !queue->second.empty()) {
        Job job = std::move(queue->second.front());
        queue->second.pop_front();
        std::vector<std::string> args;
        if (!job.request.argument.empty()) args.push_back(job.request.argument);
        auto process = ChildProcess::Start(job.request.program, args);
        if (!process) {
            job.done(false);
            continue;
        }
        Running& run = running_
                           .emplace(folder, Running{std::move(*process), 0, nullptr, false,
                                                    std::move(job.done)})
                           .first->second;
        run.watch = loop_.Watch(run.process.PidFd(), EPOLLIN,
                                [this, folder](std::uint32_t) { OnRequestPluginEnded(folder); });
        run.limit = std::make_unique<Timer>(loop_, [this, folder] {
            auto r = running_.find(folder);
            if (r == running_.end()) return;
            r->second.timedOut = true;
            r->second.limit->Stop();
            r->second.process.Signal(SIGKILL);
        });
        run.limit->Start(timing_.timeLimit);
        return;
    }
    if (queue != queues_.end()) queues_.erase(queue);
}

void PluginHost::OnRequestPluginEnded(const std::string& folder) {
    auto it = running_.find(folder);
    if (it == running_.end() || !it->second.process.Reap()) return;
    Running run = std::move(it->second);
    running_.erase(it);
    loop_.Unwatch(run.watch);
    loop_.Defer([timer = std::shared_ptr<Timer>(std::move(run.limit))] {});
    // The answer is read inside done, before the next visitor's run starts.
    run.done(!run.timedOut);
    StartNext(folder);
}

}  // namespace tarnbrook
