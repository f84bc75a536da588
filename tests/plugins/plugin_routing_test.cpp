/*
 * Tests the plug-in routing helpers against one fixed plug-in list. MapPluginPath decides whether
 * a path relative to the share lies in the plug-in area. ResolvePluginRequest turns a request
 * address and its query into an action: list the folder, answer from a plug-in, or nothing.
 * CheckPluginFile decides whether a file under the plug-ins folder may be sent. Each test finishes
 * with a copy whose EnablePlugin is off, to show that the switch overrides the rest.
 */
#include "plugins/plugin_routing.h"

#include <gtest/gtest.h>

namespace tarnbrook {
namespace {

// Builds one entry for each start mode the tests check: "Message" runs per request (RunOnce
// "False"), "Clock" is resident ("True"), and "Notes" has no StartFile. Folder names are
// capitalised while request paths are lower case, so the lookup does not depend on the letter case
// of the address.
PluginList SamplePlugins() {
    PluginList list;
    // No trailing separator here, yet the expected program path is
    // "/opt/tb/Plugins/Message/message", so a separator is put in when the parts are joined.
    list.PluginsFolder = "/opt/tb/Plugins";
    PluginEntry message;
    message.FolderName = "Message";
    message.StartFile = "message";
    message.ReturnFile = "include.tbk";
    message.RunOnce = "False";
    PluginEntry clock;
    clock.FolderName = "Clock";
    clock.StartFile = "clockd";
    clock.ReturnFile = "now.html";
    clock.RunOnce = "True";
    PluginEntry notes;
    notes.FolderName = "Notes";
    notes.ReturnFile = "notes.tbk";
    list.PluginTable = {message, clock, notes};
    return list;
}

TEST(MapPluginPath, OnlyTheAreaItself) {
    const PluginList plugins = SamplePlugins();
    const struct {
        const char* rel;
        bool inArea;
        const char* rest;
    } cases[] = {
        {"plugins", true, ""},
        {"plugins/", true, ""},
        {"plugins/message/", true, "message/"},
        {"pluginsx", false, ""},
        {"pluginsx/a", false, ""},
        {"plugin/", false, ""},
        {"docs/plugins/", false, ""},
        {"", false, ""},
    };
    // The cases show that "plugins" must match a whole leading path segment: "pluginsx", "plugin/"
    // and a deeper "docs/plugins/" all fall outside. rest is what follows "plugins/", with its
    // trailing slash kept.
    for (const auto& c : cases) {
        const PluginAreaPath area = MapPluginPath(c.rel, plugins);
        EXPECT_EQ(area.inPluginArea, c.inArea) << c.rel;
        EXPECT_EQ(area.rest, c.rest) << c.rel;
    }
    // With the switch off, even a path inside the area reports as outside.
    PluginList off = plugins;
    off.EnablePlugin = false;
    EXPECT_FALSE(MapPluginPath("plugins/message/", off).inPluginArea);
}

TEST(ResolvePluginRequest, WhatEachAddressDoes) {
    const PluginList plugins = SamplePlugins();
    using Kind = PluginRequest::Kind;
    using Start = PluginRequest::Start;

    // The area itself and a subfolder of a plug-in give ListFolder. An unknown plug-in folder, or
    // any path outside the area, gives None.
    EXPECT_EQ(ResolvePluginRequest("/plugins/", "", plugins).kind, Kind::ListFolder);
    EXPECT_EQ(ResolvePluginRequest("/plugins/message/sub/", "", plugins).kind, Kind::ListFolder);
    EXPECT_EQ(ResolvePluginRequest("/plugins/unknown/", "", plugins).kind, Kind::None);
    EXPECT_EQ(ResolvePluginRequest("/docs/", "", plugins).kind, Kind::None);

    // The query holds shell-like characters and a newline, and a per-request plug-in gets it back
    // unchanged as its argument.
    const auto message =
        ResolvePluginRequest("/plugins/message/", "name=Ann&msg=Hi $(x);'\n", plugins);
    EXPECT_EQ(message.kind, Kind::Answer);
    EXPECT_EQ(message.start, Start::PerRequest);
    EXPECT_EQ(message.argument, "name=Ann&msg=Hi $(x);'\n");
    EXPECT_EQ(message.program, "/opt/tb/Plugins/Message/message");
    EXPECT_EQ(message.answerFile, "/opt/tb/Plugins/Message/include.tbk");
    // "/About" and "/Config" are dropped from the argument only in this exact letter case;
    // "/about" passes through.
    EXPECT_EQ(ResolvePluginRequest("/plugins/message/", "/About", plugins).argument, "");
    EXPECT_EQ(ResolvePluginRequest("/plugins/message/", "/Config", plugins).argument, "");
    EXPECT_EQ(ResolvePluginRequest("/plugins/message/", "/about", plugins).argument, "/about");

    // A resident plug-in is given no argument, even when the query is not empty.
    const auto clock = ResolvePluginRequest("/plugins/clock/", "ignored", plugins);
    EXPECT_EQ(clock.start, Start::Resident);
    EXPECT_EQ(clock.argument, "");
    // Index 1 is Clock in SamplePlugins. A ProcessId marks it as already running, so the request
    // starts nothing.
    PluginList running = plugins;
    running.PluginTable[1].ProcessId = "4242";
    EXPECT_EQ(ResolvePluginRequest("/plugins/clock/", "", running).start, Start::Nothing);

    // Notes has no StartFile, so nothing is started, yet its answer file still resolves under its
    // own folder.
    const auto notes = ResolvePluginRequest("/plugins/notes/", "", plugins);
    EXPECT_EQ(notes.start, Start::Nothing);
    EXPECT_EQ(notes.answerFile, "/opt/tb/Plugins/Notes/notes.tbk");

    PluginList off = plugins;
    off.EnablePlugin = false;
    EXPECT_EQ(ResolvePluginRequest("/plugins/message/", "", off).kind, Kind::None);
}

TEST(CheckPluginFile, PrivateFilesAreNeverSent) {
    const PluginList plugins = SamplePlugins();
    const struct {
        const char* path;
        bool allowed;
    } cases[] = {
        {"/srv/share/a.ini", true},  // outside the area
        {"/opt/tb/Plugins/Message/picture.gif", true},
        {"/opt/tb/Plugins/Message/sub/picture.gif", true},
        {"/opt/tb/Plugins/Message/include.tbk", false},
        {"/opt/tb/Plugins/Message/INCLUDE.TBK", false},
        {"/opt/tb/Plugins/Message/setting.ini", false},
        {"/opt/tb/Plugins/Message/message", false},  // its program
        {"/opt/tb/Plugins/Message/clockd", false},   // another plug-in's program
        {"/opt/tb/Plugins/Message/Data.DB", false},
        {"/opt/tb/Plugins/Message/.ini", true},  // dot first: no extension
        {"/opt/tb/Plugins/Message/a.b.log", false},
        {"/opt/tb/Plugins/setting.ini", false},  // directly in the area
        {"/opt/tb/Plugins/readme.txt", false},
        {"/opt/tb/Plugins/Disabled/readme.txt", false},  // no enabled plug-in there
        {"/opt/tb/plugins/message/include.tbk", false},  // letter case of the folder
        {"/opt/tb/Plugins/Clock/now.html", true},
    };
    // Outside the plug-ins folder every file is allowed. Inside it, a file is refused when any of
    // these holds: its extension is .tbk, .ini, .db or .log in any letter case, taking the last
    // dot (".ini" alone has no extension); its name is any plug-in's StartFile; it sits directly
    // in the folder; or its folder holds no enabled plug-in. The lower-case "plugins/message" path
    // is refused, so the folder match ignores letter case.
    for (const auto& c : cases) EXPECT_EQ(CheckPluginFile(c.path, plugins), c.allowed) << c.path;
    // With the switch off, every file is allowed, even a plug-in's setting.ini.
    PluginList off = plugins;
    off.EnablePlugin = false;
    EXPECT_TRUE(CheckPluginFile("/opt/tb/Plugins/Message/setting.ini", off));
}

}  // namespace
}  // namespace tarnbrook
