// Tells when the plug-ins folder may hold other plug-ins than before: a
// folder came, went or was renamed there, or a plug-in's setting.ini changed.
// A copy brings its folder and then its files, so the news waits until the
// folder has been quiet for a moment.
#pragma once

#include <sys/inotify.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/event_loop.h"
#include "platform/unique_fd.h"

namespace tarnbrook {

class PluginsFolderWatch {
  public:
    PluginsFolderWatch(EventLoop& loop, std::function<void()> changed,
                       std::chrono::milliseconds settle = std::chrono::milliseconds(300));
    PluginsFolderWatch(const PluginsFolderWatch&) = delete;
    PluginsFolderWatch& operator=(const PluginsFolderWatch&) = delete;
    ~PluginsFolderWatch();

    // Watches this folder (and each plug-in folder in it) from now on; a
    // folder that does not exist is not watched. The same folder again
    // keeps the watch as it is.
    void Watch(const std::string& folder);
    bool Watching() const { return inotify_.Valid(); }

  private:
    void Stop();
    void AddPluginFolder(const std::string& name);
    void OnEvents();

    EventLoop& loop_;
    std::function<void()> changed_;
    std::chrono::milliseconds settle_;
    std::string folder_;
    UniqueFd inotify_;
    EventLoop::WatchId watch_ = 0;
    int top_ = -1;                           // the plug-ins folder's watch
    std::map<int, std::string> pluginDirs_;  // watch -> plug-in folder name
    std::unique_ptr<Timer> quiet_;
};

}  // namespace tarnbrook
