/*
 * Builds the text of an upload notice and hands it to a running monitor window over the message
 * channel. When that window is not found or the channel cannot be created, nothing is sent and
 * nothing is reported back.
 */
#include "server/uploads/upload_notice.h"

#include "channel/class_file_map.h"
#include "channel/message_channel.h"
#include "platform/window_directory.h"
#include "server/uploads/upload_answers.h"

namespace tarnbrook {
namespace {

constexpr std::chrono::milliseconds kHandOverLimit{2000};

}  // namespace

std::string UploadNoticeText(std::string_view name, std::uint64_t size,
                             std::string_view folderUrl) {
    std::string text = "Uploaded " + std::string(name) + " (" + ReadableSize(size) + ") into ";
    // A folderUrl of "/" or "" is the share's root; any other keeps everything after its leading
    // "/".
    if (folderUrl.size() <= 1) {
        text += "the shared folder";
    } else {
        text += folderUrl.substr(1);
    }
    return text;
}

void TellMonitorOfUpload(const std::string& address, const std::string& text) {
    auto windows = WindowDirectory::Open();
    if (!windows || !windows->Find(kMonitorWindowTitle)) return;
    ClassFileMap channel{std::string()};
    if (!channel.Create(kChannelName)) return;
    static_cast<void>(HandOverMessage(channel, MessageRecord{address, text}, kHandOverLimit));
}

}  // namespace tarnbrook
