// Reading a request: bytes are gathered until the header block ends, then
// guarded, parsed and handed to the router.
#include "server/file_server.h"

namespace tarnbrook {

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
    ParsedRequest request = ParseRequest(text);
    ConnectionSlot& s = slots_[slot];
    s.method = request.method;
    s.target = request.target;
    switch (request.outcome) {
        case ParsedRequest::Outcome::Refused:
            ReleaseSlot(slot);
            return;
        case ParsedRequest::Outcome::NotFound:
            SendAnswer(slot, pages_ ? pages_->NotFoundAnswer : std::string(), 404);
            return;
        case ParsedRequest::Outcome::Route:
            if (!pages_) {
                ReleaseSlot(slot);
                return;
            }
            RouteRequest(slot, request);
            return;
    }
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
