// Telling the owner of an upload: the text of the notice, and handing it to
// Gullwatch through the message channel when a monitor runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnbrook {

// "Uploaded photo.jpg (2.1 MB) into Uploads/" (folderUrl "/Uploads/"; the
// share's root reads "the shared folder").
std::string UploadNoticeText(std::string_view name, std::uint64_t size, std::string_view folderUrl);

// Hands the notice to a running monitor as a visitor's message from
// address; a monitor is never started for it. Blocks up to a moment while
// the channel is busy: call it off the event thread.
void TellMonitorOfUpload(const std::string& address, const std::string& text);

}  // namespace tarnbrook
