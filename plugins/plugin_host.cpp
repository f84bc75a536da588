#include "plugins/plugin_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "plugins/key_store.h"
#include "plugins/plugin_environment.h"

extern char** environ;

namespace tarnbrook {
namespace {

// The answer file opened for one call. take: removed from the folder once
// open, so that no later run or request reaches these bytes.
PluginAnswer OpenAnswer(const std::string& path, bool take) {
    PluginAnswer answer;
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (take) ::unlink(path.c_str());
    if (!file || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return answer;
    answer.kind = PluginAnswer::Kind::Answered;
    answer.file = std::move(file);
    answer.size = static_cast<std::uint64_t>(st.st_size);
    answer.page = IsPageAnswer(path);
    return answer;
}

// A run must not find the answer of the one before; false when one lies
// there and cannot be removed.
bool RemoveOldAnswer(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::vector<std::string_view> InheritedEnvironment() {
    std::vector<std::string_view> entries;
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
    return entries;
}

}  // namespace

std::optional<std::string> ReadPluginAnswer(const PluginAnswer& answer, std::uint64_t limit) {
    if (answer.kind != PluginAnswer::Kind::Answered || !answer.file || answer.size > limit)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(answer.size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(answer.file.Get(), text.data() + done, text.size() - done,
                                  static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // shorter than it was: not whole
        done += static_cast<std::size_t>(n);
    }
    return text;
}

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
    if (folderWatch_) folderWatch_->Watch(plugins_.PluginsFolder);
    if (!serviceRunning) return;
    for (PluginEntry& entry : plugins_.PluginTable) {
        if (entry.IsResident() && !entry.StartFile.empty()) StartResident(entry);
    }
}

void PluginHost::WatchPluginsFolder(std::function<void()> changed) {
    pluginsChanged_ = std::move(changed);
    folderWatch_ = std::make_unique<PluginsFolderWatch>(loop_, [this] {
        // Writes of the manager's Apply come here too, after it has reloaded.
        if (SameInstalledPlugins(ReadPluginList(programFolder_), plugins_)) return;
        if (pluginsChanged_) pluginsChanged_();
    });
    folderWatch_->Watch(plugins_.PluginsFolder);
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
        // One that has ended meanwhile needs no signal: its end is watched.
        static_cast<void>(resident.process.Signal(SIGTERM));
        const pid_t pid = it->first;
        resident.force = std::make_unique<Timer>(loop_, [this, pid] {
            auto r = residents_.find(pid);
            if (r == residents_.end()) return;
            static_cast<void>(r->second.process.Signal(SIGKILL));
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
                static_cast<void>(resident.process.Signal(SIGKILL));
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

void PluginHost::Post(std::function<void(PluginAnswer)> done, PluginAnswer answer) {
    // A std::function must be copyable; the descriptor is not.
    auto held = std::make_shared<PluginAnswer>(std::move(answer));
    loop_.Post([self = std::weak_ptr<PluginHost*>(self_), done = std::move(done), held] {
        if (!self.expired()) done(std::move(*held));
    });
}

void PluginHost::Run(PluginCall call, std::function<void(PluginAnswer)> done) {
    const PluginRequest& request = call.request;
    if (request.kind != PluginRequest::Kind::Answer ||
        request.entry >= plugins_.PluginTable.size()) {
        Post(std::move(done), {});
        return;
    }
    PluginEntry& entry = plugins_.PluginTable[request.entry];
    switch (request.start) {
        case PluginRequest::Start::Nothing:
            Post(std::move(done), OpenAnswer(request.answerFile, false));
            return;
        case PluginRequest::Start::Resident:
            // A resident plug-in never gets the query; its answer file is read
            // at once. A program that cannot start is tried again next time.
            if (!entry.ProcessId.empty() || StartResident(entry)) {
                Post(std::move(done), OpenAnswer(request.answerFile, false));
            } else {
                Post(std::move(done), {});
            }
            return;
        case PluginRequest::Start::PerRequest:
            break;
    }
    // A zero byte cannot travel in a command line or an environment: such a
    // query cannot be handed over as it is.
    if (request.argument.find('\0') != std::string::npos ||
        call.rawQuery.find('\0') != std::string::npos ||
        call.clientAddress.find('\0') != std::string::npos) {
        Post(std::move(done), {});
        return;
    }
    const std::string folder = entry.FolderName;
    std::deque<Job>& queue = queues_[folder];
    // Runs whose visitors have gone hold no place: a queue full of them
    // never turns a real visitor away.
    if (queue.size() >= kMaxWaitingRuns) {
        std::erase_if(queue, [this](Job& job) {
            if (!job.call.stillWanted || job.call.stillWanted()) return false;
            Post(std::move(job.done), {});
            return true;
        });
    }
    if (queue.size() >= kMaxWaitingRuns) {
        PluginAnswer busy;
        busy.kind = PluginAnswer::Kind::Busy;
        Post(std::move(done), std::move(busy));
        return;
    }
    queue.push_back(Job{std::move(call), std::move(done)});
    ScheduleNext(folder);
}

std::optional<ProcessExit> PluginHost::LastExitStatus(std::string_view folder) const {
    const auto it = lastExit_.find(folder);
    return it == lastExit_.end() ? std::nullopt : it->second;
}

void PluginHost::ScheduleNext(const std::string& folder) {
    // Started from the loop, not from Run, so that every done is called
    // outside Run and before the next run of the plug-in starts.
    if (running_.contains(folder) || !scheduled_.insert(folder).second) return;
    loop_.Post([self = std::weak_ptr<PluginHost*>(self_), folder] {
        const auto host = self.lock();
        if (!host) return;
        (*host)->scheduled_.erase(folder);
        if (!(*host)->running_.contains(folder)) (*host)->StartNext(folder);
    });
}

void PluginHost::StartNext(const std::string& folder) {
    auto queue = queues_.find(folder);
    while (queue != queues_.end() && !queue->second.empty()) {
        Job job = std::move(queue->second.front());
        queue->second.pop_front();
        if (job.call.stillWanted && !job.call.stillWanted()) {
            job.done({});  // the visitor has gone: not run
            continue;
        }
        const PluginRequest& request = job.call.request;
        lastExit_[folder] = std::nullopt;
        if (!RemoveOldAnswer(request.answerFile)) {
            job.done({});
            continue;
        }
        std::vector<std::string> args;
        if (!request.argument.empty()) args.push_back(request.argument);
        auto process = ChildProcess::Start(
            request.program, args,
            PluginEnvironment(InheritedEnvironment(), job.call.rawQuery, job.call.clientAddress));
        if (!process) {
            job.done({});
            continue;
        }
        Running& run =
            running_
                .emplace(folder, Running{std::move(*process), 0, nullptr, false, std::move(job)})
                .first->second;
        run.watch = loop_.Watch(run.process.PidFd(), EPOLLIN,
                                [this, folder](std::uint32_t) { OnRequestPluginEnded(folder); });
        run.limit = std::make_unique<Timer>(loop_, [this, folder] {
            auto r = running_.find(folder);
            if (r == running_.end()) return;
            r->second.timedOut = true;
            r->second.limit->Stop();
            static_cast<void>(r->second.process.Signal(SIGKILL));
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
    const std::optional<ProcessExit>& exit = run.process.Exit();
    lastExit_[folder] = exit;
    // Only a clean exit in time with a new answer file answers; the file is
    // taken out of the folder before the next visitor's run can write it.
    const std::string& answerFile = run.job.call.request.answerFile;
    PluginAnswer answer;
    if (!run.timedOut && exit && exit->Succeeded()) {
        answer = OpenAnswer(answerFile, true);
    } else {
        RemoveOldAnswer(answerFile);
    }
    run.job.done(std::move(answer));
    StartNext(folder);
}

}  // namespace tarnbrook
