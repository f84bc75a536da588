/*
 * Carries out one run of the message plug-in. RunMessagePlugin first checks for a running server
 * window, then reads the command text into a request and takes one action for it: show the About
 * text, bring up the monitor's window, or write an answer file for the server. A message is
 * written into the shared channel, and the monitor is started when its window cannot be found. All
 * outside effects go through the context's callbacks and window directory.
 */
#include "message/message_plugin.h"

#include <time.h>

#include "channel/class_file_map.h"
#include "channel/message_channel.h"
#include "message/message_request.h"
#include "platform/atomic_file.h"

namespace tarnbrook {
namespace {

// False whenever the context holds no window directory.
bool Find(const MessagePluginContext& context, std::string_view title) {
    return context.windows && context.windows->Find(title);
}

// Prefers the About window; without one the text goes to out, and with neither nothing is shown.
void ShowAbout(const MessagePluginContext& context) {
    if (context.showAbout) {
        context.showAbout();
    } else if (context.out) {
        *context.out << AboutText(context.helpPath) << std::flush;
    }
}

// The monitor's path is programFolder followed directly by the program name, so programFolder must
// end with "/".
bool StartMonitor(const MessagePluginContext& context) {
    return context.startProgram &&
           context.startProgram(context.programFolder + std::string(kMonitorProgramName));
}

// The answer file is replaced with the text plus CR LF, and a failed write is ignored, so the run
// still ends with 0.
void WriteAnswer(const MessagePluginContext& context, std::string_view text) {
    static_cast<void>(ReplaceFileAtomically(context.programFolder + std::string(kAnswerFileName),
                                            std::string(text) + "\r\n"));
}

// A monitor that was just started needs a moment before its window can be
// found; the owner asked to see it, so wait for it a little.
bool WaitForMonitor(const MessagePluginContext& context) {
    const auto deadline = std::chrono::steady_clock::now() + context.monitorShowLimit;
    while (!Find(context, kMonitorWindowTitle)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Polls every 50 ms; with the default 2000 ms limit that is about 40 looks.
        const timespec pause{0, 50 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return true;
}

void OpenMonitorWindow(const MessagePluginContext& context) {
    if (!Find(context, kMonitorWindowTitle)) {
        if (!StartMonitor(context) || !WaitForMonitor(context)) return;
    }
    // windows holds a directory here, because Find found the monitor through it.
    static_cast<void>(context.windows->Send(
        kMonitorWindowTitle, {WindowCommand::Show, WindowCommand::Raise, WindowCommand::Flash}));
}

bool DeliverMessage(const MessagePluginContext& context, const MessageRecord& record) {
    ClassFileMap channel(context.channelFolder);
    // A channel that cannot be created makes the visitor see the not-delivered answer.
    if (!channel.Create(kChannelName)) return false;
    // The record waits in the channel for a monitor that is still starting.
    if (!Find(context, kMonitorWindowTitle)) StartMonitor(context);
    // Fails when the monitor has not freed the channel within handOverLimit (5000 ms by default).
    return HandOverMessage(channel, record, context.handOverLimit);
}

}  // namespace

int RunMessagePlugin(std::string_view commandText, const MessagePluginContext& context) {
    // The server check comes first: without either server window every text, even a message, only
    // shows the About text.
    if (!Find(context, kServerWindowTitle) && !Find(context, kServiceWindowTitle)) {
        ShowAbout(context);
        return 0;
    }
    // The query string is preferred when the server provided one, so the fields are split before
    // decoding.
    const MessageRequest request = context.queryString
                                       ? ReadCommandText(commandText, *context.queryString)
                                       : ReadCommandText(commandText);
    switch (request.kind) {
        case MessageRequest::Kind::About:
            ShowAbout(context);
            break;
        case MessageRequest::Kind::Config:
            OpenMonitorWindow(context);
            break;
        case MessageRequest::Kind::Form:
            WriteAnswer(context, kMessageForm);
            break;
        case MessageRequest::Kind::NameMissing:
            WriteAnswer(context, kNameMissingAnswer);
            break;
        case MessageRequest::Kind::MessageMissing:
            WriteAnswer(context, kMessageMissingAnswer);
            break;
        case MessageRequest::Kind::Message:
            WriteAnswer(context, DeliverMessage(context, request.record) ? kSubmittedAnswer
                                                                         : kNotDeliveredAnswer);
            break;
    }
    return 0;
}

}  // namespace tarnbrook
