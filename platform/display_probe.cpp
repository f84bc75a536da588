/*
 * Gathers the facts PlanDisplay decides on. It reads DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM,
 * then for each named display checks that a matching Qt platform plug-in file exists and that a
 * real connection opens. The client libraries are loaded with dlopen for the probe only and closed
 * again by the Library wrapper, so neither is needed at link time.
 */
#include "platform/display_probe.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnbrook {
namespace {

// An unset variable and an empty one both give an empty string.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A client library loaded for one probe. It is loaded at run time rather
// than linked: the one Qt's plug-in uses is there exactly when that plug-in
// can work at all.
class Library {
  public:
    // A failed load leaves handle_ null, and Find then returns null for every symbol.
    explicit Library(const char* name) : handle_(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (handle_) ::dlclose(handle_);
    }

    template <typename Function>
    Function* Find(const char* symbol) const {
        // Gives null when the library did not load or lacks the symbol, so callers check each
        // pointer before use.
        return handle_ ? reinterpret_cast<Function*>(::dlsym(handle_, symbol)) : nullptr;
    }

  private:
    void* handle_;
};

bool HasPlatformPlugin(const std::string& qtPlugins, const char* prefix) {
    // Qt's own platforms folder is searched first, then QT_QPA_PLATFORM_PLUGIN_PATH when it is
    // set.
    std::vector<std::string> folders = {qtPlugins + "/platforms"};
    if (const std::string own = Variable("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.empty())
        folders.push_back(own);
    for (const std::string& folder : folders) {
        std::error_code error;
        // The error_code overload turns a missing or unreadable folder into an empty iteration
        // instead of an exception. Any file whose name starts with the prefix, such as
        // "libqxcb.so", counts as the plug-in.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().filename().string().starts_with(prefix)) return true;
        }
    }
    return false;
}

bool X11Opens(const std::string& name) {
    using Connect = void*(const char*, int*);
    using HasError = int(void*);
    using Disconnect = void(void*);
    const Library xcb("libxcb.so.1");
    auto* connect = xcb.Find<Connect>("xcb_connect");
    auto* hasError = xcb.Find<HasError>("xcb_connection_has_error");
    auto* disconnect = xcb.Find<Disconnect>("xcb_disconnect");
    // A missing library or symbol counts as a display that cannot be opened.
    if (!connect || !hasError || !disconnect) return false;
    // xcb hands back an error object rather than nothing; it is freed the same way.
    void* connection = connect(name.c_str(), nullptr);
    const bool opens = connection && hasError(connection) == 0;
    if (connection) disconnect(connection);
    return opens;
}

bool WaylandOpens(const std::string& name) {
    using Connect = void*(const char*);
    using Disconnect = void(void*);
    const Library wayland("libwayland-client.so.0");
    auto* connect = wayland.Find<Connect>("wl_display_connect");
    auto* disconnect = wayland.Find<Disconnect>("wl_display_disconnect");
    if (!connect || !disconnect) return false;
    void* display = connect(name.c_str());
    // wl_display_connect gives null on failure, so no separate error test is needed.
    if (!display) return false;
    disconnect(display);
    return true;
}

}  // namespace

DisplayFacts ProbeDisplays(const std::string& qtPlugins) {
    DisplayFacts facts;
    facts.x11Name = Variable("DISPLAY");
    facts.waylandName = Variable("WAYLAND_DISPLAY");
    facts.qtPlatform = Variable("QT_QPA_PLATFORM");
    // The checks short-circuit in order (name, plug-in, connection), so no library is loaded for
    // an unnamed display or a missing plug-in.
    facts.x11Usable = !facts.x11Name.empty() && HasPlatformPlugin(qtPlugins, "libqxcb") &&
                      X11Opens(facts.x11Name);
    facts.waylandUsable = !facts.waylandName.empty() &&
                          HasPlatformPlugin(qtPlugins, "libqwayland") &&
                          WaylandOpens(facts.waylandName);
    return facts;
}

}  // namespace tarnbrook
