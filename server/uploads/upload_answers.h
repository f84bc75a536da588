// The answers to an upload: short plain texts a person with curl can read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnbrook {

// "HTTP/1.1 <status> <reason>" with the text as its body; extraHeaders are
// whole lines ("Upload-Offset: 12\r\n").
std::string BuildUploadAnswer(int status, std::string_view text, std::string_view extraHeaders,
                              std::string_view date);

// 201 Created for a file that got name, at urlPath (the folder's address).
std::string BuildUploadCreated(std::string_view folderUrl, std::string_view name,
                               std::uint64_t size, std::string_view date);

// "2.1 MB", "512 bytes": sizes in the owner's notices.
std::string ReadableSize(std::uint64_t bytes);

}  // namespace tarnbrook
