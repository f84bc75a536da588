// Reading a request: bytes are gathered until the header block ends, then
// guarded, parsed and handed to the router.
#include "server/file_server.h"

namespace tarnbrook {
namespace {

std::string FirstWord(std::string_view text) {
    const auto end = text.find_first_of(" \r\n");
    return std::string(text.substr(0, std::min(end, std::size_t{32})));
}

}  // namespace

void FileServer::OnDataArrival(int slot, std::uint64_t generation, std::string_view bytes) {
    ConnectionSlot* s = Live(slot, generation);
    // Bytes after the request (a body, or anything during a download) are
    // read and dropped.
    if (!s || s->reading != ConnectionSlot::Reading::Request) return;
    s->received.append(bytes);
    std::size_t headerEnd = 0;
    switch (AssessRequest(s->received, &headerEnd)) {
        case RequestProgress::NeedMore:
            return;
        case RequestProgress::TooLong:
            // No answer: the connection stays until the sweep or the peer ends it.
            s->reading = ConnectionSlot::Reading::Ignored;
            s->received.clear();
            s->received.shrink_to_fit();
            return;
        case RequestProgress::Complete:
            break;
    }
    s->reading = ConnectionSlot::Reading::Done;
    const std::string text = std::move(s->received);
    s->received = {};
    ReadRequest(slot, std::string_view(text).substr(0, headerEnd));
}

void FileServer::ReadRequest(int slot, std::string_view text) {
    ConnectionSlot& s = slots_[slot];
    const std::string host = ExtractHost(text);
    if (host == "127.0.0.1" || host == "127.0.0.1:80") {
        ReleaseSlot(slot);
        return;
    }
    s.method = FirstWord(text);
    s.target = ExtractTarget(text.substr(0, kRequestSizeLimit));
    const auto path = NormalizeRequestPath(s.target);
    if (!path || !pages_) {
        SendAnswer(slot, pages_ ? pages_->NotFoundAnswer : std::string(), 404);
        return;
    }
    RouteRequest(slot, s.target, *path, ExtractRange(text));
}

void FileServer::SendAnswer(int slot, std::string answer, int status) {
    ConnectionSlot& s = slots_[slot];
    if (!s.InUse || !s.socket) return;
    s.status = status;
    if (answer.empty()) {
        ReleaseSlot(slot);
        return;
    }
    s.socket->Send(std::move(answer));
}

}  // namespace tarnbrook
