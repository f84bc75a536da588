// The text side of serving the plug-ins area: which paths belong to it, what
// a request to a plug-in's address does, which files there may be sent, and
// the page around a plug-in's answer. No I/O here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plugins/plugin_table.h"

namespace tarnbrook {

struct PluginAreaPath {
    bool inPluginArea = false;
    // The path below the plug-ins folder ("" for the folder itself).
    std::string rest;
};
// rel: the request path without its leading "/" (decoded, any letter case).
PluginAreaPath MapPluginPath(std::string_view rel, const PluginList& plugins);

struct PluginRequest {
    enum class Kind {
        None,        // not a plug-in address
        ListFolder,  // list the folder as usual (the area itself, or below a plug-in)
        Answer,      // the plug-in's own address: run it (maybe), then send its answer
    };
    enum class Start {
        Nothing,     // a static answer, or a RunOnce value that starts nothing
        PerRequest,  // run the program with `argument` and wait for it to end
        Resident,    // start the resident program (no argument); do not wait
    };
    Kind kind = Kind::None;
    Start start = Start::Nothing;
    std::size_t entry = 0;   // index into PluginTable
    std::string argument;    // decoded query; "" for exactly "/About" and "/Config"
    std::string program;     // full path of the program
    std::string answerFile;  // full path of the answer file
};
// urlPath: a folder request's path (any letter case, ending in "/"); query: the
// request's query, URL-decoded: the argument of a per-request plug-in.
PluginRequest ResolvePluginRequest(std::string_view urlPath, std::string_view query,
                                   const PluginList& plugins);

// False for files of the plug-ins area that are never sent: files lying
// directly in the plug-ins folder, files of folders that hold no enabled
// plug-in, every plug-in's program, and settings, answers and the like.
// pluginsFolder: where the plug-ins folder is taken to be (by default the
// list's own; the caller may pass the folder with its links resolved).
bool CheckPluginFile(std::string_view localPath, const PluginList& plugins);
bool CheckPluginFile(std::string_view localPath, const PluginList& plugins,
                     std::string_view pluginsFolder);

// True when an answer file is placed into the message page (".tbk", exact).
inline bool IsPageAnswer(std::string_view answerFile) {
    return answerFile.ends_with(".tbk");
}

// False for an answer file that may not go out as a file: one whose
// extension, in any letter case, is among those never sent from the
// plug-ins area (".TBK", ".ini", ".log", ...), unless it is a page answer.
bool AnswerFileMaySend(std::string_view answerFile);

}  // namespace tarnbrook
