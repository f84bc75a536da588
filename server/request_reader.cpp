#include "server/request_reader.h"

#include <algorithm>

#include "platform/ascii.h"

namespace tarnbrook {
namespace {

constexpr std::string_view kUploadPrefix = "post /upload2.htm";

}  // namespace

RequestProgress RequestReader::Add(std::string_view bytes) {
    if (progress_ != RequestProgress::NeedMore) return progress_;
    // Past the guard nothing more needs keeping: one byte over tells TooLong.
    const std::size_t room = (limit_ ? limit_ : kUploadRequestSizeLimit) + 1 - received_.size();
    const std::size_t taken = std::min(room, bytes.size());
    received_.append(bytes.substr(0, taken));

    if (limit_ == 0) {
        // The upload form's request may be longer; which one this is shows
        // once its first bytes are in, or as soon as they differ.
        const std::size_t known = std::min(received_.size(), kUploadPrefix.size());
        const bool upload = StartsWithIgnoringCase(std::string_view(received_).substr(0, known),
                                                   kUploadPrefix.substr(0, known));
        if (!upload) {
            limit_ = kRequestSizeLimit;
        } else if (known == kUploadPrefix.size()) {
            limit_ = kUploadRequestSizeLimit;
        }
    }

    // Only the new bytes are searched, with two before them: an end of the
    // block ("\n\n" or "\n\r\n") may straddle two arrivals.
    const std::size_t searchable =
        std::min(received_.size(), limit_ ? limit_ : kUploadRequestSizeLimit);
    for (std::size_t i = scanned_ > 2 ? scanned_ - 2 : 0; i < searchable; ++i) {
        if (received_[i] != '\n') continue;
        if (i + 1 < searchable && received_[i + 1] == '\n') {
            headerEnd_ = i + 2;
        } else if (i + 2 < searchable && received_[i + 1] == '\r' && received_[i + 2] == '\n') {
            headerEnd_ = i + 3;
        } else {
            continue;
        }
        progress_ = RequestProgress::Complete;
        // What follows the block belongs to a body: kept apart, with the
        // part of this arrival past the guard that was not appended.
        rest_.assign(received_, headerEnd_);
        rest_.append(bytes.substr(taken));
        received_.resize(headerEnd_);
        return progress_;
    }
    scanned_ = searchable;
    if (limit_ != 0 && received_.size() > limit_) progress_ = RequestProgress::TooLong;
    return progress_;
}

void RequestReader::Release() {
    received_.clear();
    received_.shrink_to_fit();
    rest_.clear();
    rest_.shrink_to_fit();
    headerEnd_ = 0;
}

}  // namespace tarnbrook
