#include "server/connection.h"

#include <algorithm>

#include "pages/http_headers.h"

namespace tarnbrook {

Connection* ConnectionHandle::Get() const {
    // The service holds every connection until a safe point after it closed,
    // so the pointer stays good for the rest of the event.
    const auto connection = connection_.lock();
    if (!connection || connection->IsClosed()) return nullptr;
    return connection.get();
}

std::size_t HeaderBlockLength(std::string_view answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string_view::npos ? answer.size() : end + 4;
}

Connection::Connection(ConnectionServices& services, int slot, std::string address)
    : services_(services), slot_(slot), address_(std::move(address)) {}

Connection::~Connection() = default;

void Connection::Attach(std::unique_ptr<ByteStream> stream) {
    stream_ = std::move(stream);
    // The request often comes with the connection: no need to wait to be told.
    stream_->ReadNow();
}

void Connection::OnArrival(std::string_view bytes) {
    services_.CountReceived(bytes.size());
    // Bytes after the request (a body, or anything during a download) are
    // read and dropped.
    if (state_ != State::Reading) return;
    switch (reader_.Add(bytes)) {
        case RequestProgress::NeedMore:
            return;
        case RequestProgress::TooLong:
            // Said in one line, then closed: the rest is never read.
            reader_.Release();
            SendAnswer(BuildHeaderFieldsTooLarge(FormatHttpDate()), 431);
            return;
        case RequestProgress::Complete:
            break;
    }
    state_ = State::Responding;
    services_.RequestRead(*this);
    const ParsedRequest request = ParseRequest(reader_.HeaderBlock());
    reader_.Release();
    method_ = request.method;
    target_ = request.target;
    // A HEAD request gets every answer's header block alone.
    headOnly_ = request.method == "HEAD";
    services_.Respond(*this, request);
}

void Connection::OnSendProgress(std::uint64_t bytes) {
    bytesSent_ += bytes;
    services_.CountSent(bytes);
    services_.Progressed(*this);
}

void Connection::OnSendComplete() {
    switch (state_) {
        case State::Sending:
            if (--sendsLeft_ <= 0) Close();
            return;
        case State::Downloading:
            download_.sendBusy = false;
            // Paced, the next chunk waits for the tick; unpaced it goes now.
            if (!download_.paced) SendNextChunk();
            return;
        default:
            return;
    }
}

void Connection::OnPeerClosed() {
    Close();
}

void Connection::OnInputEnded() {
    inputEnded_ = true;
    // Before the request is whole there is nothing to answer.
    if (state_ == State::Reading) Close();
}

void Connection::OnError(int) {
    // A failed send or a reset peer: the answer cannot go on.
    Close();
}

void Connection::OnPaceTick() {
    if (state_ != State::Downloading || download_.sendBusy) return;
    SendNextChunk();
}

void Connection::SendAnswer(std::string answer, int status) {
    if (state_ == State::Closed) return;
    status_ = status;
    if (answer.empty()) {
        Close();
        return;
    }
    state_ = State::Sending;
    sendsLeft_ = 1;
    if (headOnly_) answer.resize(HeaderBlockLength(answer));
    stream_->Send(std::move(answer));
}

void Connection::SendAround(std::string head, std::shared_ptr<const UniqueFd> file,
                            std::uint64_t length, std::string tail, int status) {
    if (state_ == State::Closed) return;
    if (headOnly_) {
        SendAnswer(std::move(head), status);
        return;
    }
    status_ = status;
    state_ = State::Sending;
    sendsLeft_ = 3;
    stream_->Send(std::move(head));
    stream_->SendFile(std::move(file), 0, length);
    stream_->Send(std::move(tail));
}

void Connection::SendPage(std::string headers, std::shared_ptr<const std::string> body,
                          int status) {
    if (state_ == State::Closed) return;
    status_ = status;
    state_ = State::Sending;
    sendsLeft_ = 1;
    if (headOnly_) {
        // A prepared answer is all body: its own header block is cut out.
        if (headers.empty() && body) headers = body->substr(0, HeaderBlockLength(*body));
        body.reset();
    }
    stream_->Send(std::move(headers), std::move(body));
}

void Connection::StartDownload(std::shared_ptr<const UniqueFd> file, std::string headers,
                               std::uint64_t offset, std::uint64_t length, int status,
                               std::chrono::milliseconds pace) {
    if (state_ == State::Closed) return;
    if (headOnly_) {
        SendAnswer(std::move(headers), status);
        return;
    }
    status_ = status;
    state_ = State::Downloading;
    download_ = Download{std::move(file), offset, length, pace.count() > 0, true};
    services_.DownloadStartedOrEnded();
    if (download_.paced) services_.StartPacer(*this, pace);
    stream_->Send(std::move(headers));
}

void Connection::SendNextChunk() {
    if (download_.remaining == 0) {
        FinishDownload();
        return;
    }
    const std::uint64_t chunk = std::min(download_.remaining, kChunkSize);
    const auto offset = static_cast<off_t>(download_.nextOffset);
    download_.nextOffset += chunk;
    download_.remaining -= chunk;
    download_.sendBusy = true;
    stream_->SendFile(download_.file, offset, chunk);
}

void Connection::FinishDownload() {
    Close();
}

void Connection::Close() {
    if (state_ == State::Closed) return;
    const bool wasDownloading = state_ == State::Downloading;
    state_ = State::Closed;
    if (stream_) stream_->Close();
    download_.file.reset();
    if (wasDownloading) {
        services_.StopPacer(*this);
        services_.DownloadStartedOrEnded();
    }
    services_.Closed(*this);
}

}  // namespace tarnbrook
