/*
 * Watches the plug-ins folder and each plug-in folder in it through one inotify descriptor
 * registered on the event loop. Events that can change the plug-in list are turned into a call of
 * the changed callback. Each batch of relevant events starts the quiet timer again with settle_,
 * and its handler calls back. Watch sets everything up, Stop tears it down, and OnEvents keeps
 * pluginDirs_ in step with the folders that come and go.
 */
#include "plugins/plugins_folder_watch.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tarnbrook {
namespace {

// The top folder's own deletion or move is watched too, so the watch can end when the folder goes.
constexpr std::uint32_t kTopEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// IN_CLOSE_WRITE catches a setting.ini rewritten in place.
constexpr std::uint32_t kPluginEvents =
    IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR;

}  // namespace

PluginsFolderWatch::PluginsFolderWatch(EventLoop& loop, std::function<void()> changed,
                                       std::chrono::milliseconds settle)
    : loop_(loop), changed_(std::move(changed)), settle_(settle) {
    quiet_ = std::make_unique<Timer>(loop_, [this] {
        // Stopping the timer here means it fires again only after the next Start.
        quiet_->Stop();
        if (changed_) changed_();
    });
}

PluginsFolderWatch::~PluginsFolderWatch() {
    Stop();
}

void PluginsFolderWatch::Stop() {
    if (watch_) loop_.Unwatch(watch_);
    watch_ = 0;
    inotify_.Reset();
    top_ = -1;
    pluginDirs_.clear();
}

void PluginsFolderWatch::Watch(const std::string& folder) {
    // Watching() is false after a failed setup, so the same folder is then tried again.
    if (folder == folder_ && Watching()) return;
    Stop();
    folder_ = folder;
    inotify_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_) return;
    // The top watch is added before the folder is listed, so a plug-in folder made during the
    // listing still arrives as an event.
    top_ = ::inotify_add_watch(inotify_.Get(), folder.c_str(), kTopEvents);
    if (top_ < 0) {
        inotify_.Reset();
        return;
    }
    if (std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir); dir) {
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") AddPluginFolder(name);
        }
    }
    watch_ = loop_.Watch(inotify_.Get(), EPOLLIN, [this](std::uint32_t) { OnEvents(); });
}

void PluginsFolderWatch::AddPluginFolder(const std::string& name) {
    // IN_ONLYDIR refuses plain files, so only plug-in folders are watched.
    const int wd =
        ::inotify_add_watch(inotify_.Get(), (folder_ + "/" + name).c_str(), kPluginEvents);
    // A watch that fails, as for a plain file, is not recorded; a folder already watched gets its
    // existing descriptor back and the same entry is rewritten.
    if (wd >= 0) pluginDirs_[wd] = name;
}

void PluginsFolderWatch::OnEvents() {
    alignas(inotify_event) char buffer[4096];
    bool relevant = false;
    bool folderGone = false;
    for (;;) {
        // The descriptor is non-blocking, so this drains every queued event and ends when read
        // reports none left or fails.
        const ssize_t n = ::read(inotify_.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is the fixed header followed by len bytes of padded name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string name = event->len ? event->name : "";
            if (event->wd == top_) {
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                    folderGone = true;
                    relevant = true;
                }
                // Files directly in the plug-ins folder do not matter; every folder event there
                // does, and a new folder also gets its own watch.
                if (!(event->mask & IN_ISDIR)) continue;
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) AddPluginFolder(name);
                relevant = true;
            } else if (event->mask & IN_IGNORED) {
                // The kernel sends IN_IGNORED when a plug-in folder's watch ends, as when the
                // folder is deleted, so its entry goes too.
                pluginDirs_.erase(event->wd);
            } else if (pluginDirs_.count(event->wd)) {
                // Answer files come and go at every run: only the settings count.
                if (name == "setting.ini") relevant = true;
            }
        }
    }
    // A plug-ins folder made again later is watched from the next list reading.
    if (folderGone) Stop();
    // Stop leaves the quiet timer alone, so a vanished plug-ins folder is still reported through
    // changed_.
    if (relevant) quiet_->Start(settle_);
}

}  // namespace tarnbrook
