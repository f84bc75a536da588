// One connection driven through a script of stream events decoded from the
// input: arrivals, partial writes, write errors, the peer's close, pace ticks,
// a late answer, a close from the service and long filler lines. Whatever the script, the
// connection is routed and closed at most once, sends one piece at a time and
// only bytes of its answer, nothing once closed, and stops its pacer.
//
// Input: four bytes choose the answer (kind, given at once or later, the
// download's offset and length), then steps, each an opcode byte and its
// operands.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "server/connection.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/scripted_stream.h"

namespace {

using namespace tarnbrook;
using namespace std::chrono_literals;
using fuzz::Require;
using testing::FakeServices;
using testing::ScriptedStream;
using testing::SentItem;

constexpr std::uint64_t kChunk = Connection::kChunkSize;
constexpr std::string_view kRequest = "GET /file.bin HTTP/1.1\r\nHost: example\r\n\r\n";
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
const std::string kBody = "hello";
// Offsets and lengths on both sides of the chunk size.
constexpr std::uint64_t kOffsets[] = {0, 1, 4095};
constexpr std::uint64_t kLengths[] = {0, 1, 100, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk + 7};
constexpr std::uint64_t kFileSize = 2 * kChunk + 4096 + 8;

// The file every download reads, made once per run: every byte differs from
// its neighbours so that a part from the wrong offset shows.
struct SharedFile {
    std::shared_ptr<const UniqueFd> fd;
    std::string content;
};
const SharedFile& File() {
    static const SharedFile file = [] {
        SharedFile made;
        made.content.resize(kFileSize);
        std::uint32_t state = 1;
        for (char& c : made.content) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        UniqueFd fd(::memfd_create("fuzz-download", MFD_CLOEXEC));
        Require(fd.Valid(), "the download file can be made");
        for (std::size_t done = 0; done < made.content.size();) {
            const ssize_t n =
                ::write(fd.Get(), made.content.data() + done, made.content.size() - done);
            Require(n > 0, "the download file can be written");
            done += static_cast<std::size_t>(n);
        }
        made.fd = std::make_shared<const UniqueFd>(std::move(fd));
        return made;
    }();
    return file;
}

enum class AnswerKind { Whole, Empty, Page, PacedDownload, UnpacedDownload };

struct Answer {
    AnswerKind kind = AnswerKind::Whole;
    bool later = false;  // given by a later step through the handle, as a scan's result
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    std::chrono::milliseconds Pace() const {
        return kind == AnswerKind::PacedDownload ? 100ms : 0ms;
    }
    bool IsDownload() const {
        return kind == AnswerKind::PacedDownload || kind == AnswerKind::UnpacedDownload;
    }
    int Status() const { return kind == AnswerKind::Empty ? 0 : IsDownload() ? 206 : 200; }
    // What the peer receives when everything goes: the head (with the body
    // of a page or answer), then the file's part. Views, not copies: a part
    // may be megabytes.
    std::string_view ExpectedHead() const {
        static const std::string whole = kHead + kBody;
        if (kind == AnswerKind::Empty) return {};
        return IsDownload() ? std::string_view(kHead) : std::string_view(whole);
    }
    std::string_view ExpectedFilePart() const {
        if (!IsDownload()) return {};
        return std::string_view(File().content).substr(offset, length);
    }
    void GiveTo(Connection& connection) const {
        switch (kind) {
            case AnswerKind::Whole:
                connection.SendAnswer(kHead + kBody, Status());
                return;
            case AnswerKind::Empty:
                connection.SendAnswer("", Status());
                return;
            case AnswerKind::Page:
                connection.SendPage(kHead, std::make_shared<const std::string>(kBody), Status());
                return;
            case AnswerKind::PacedDownload:
            case AnswerKind::UnpacedDownload:
                connection.StartDownload(File().fd, kHead, offset, length, Status(), Pace());
                return;
        }
    }
};

// Reads the input from the front; past its end every byte reads as zero.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string_view Bytes(std::size_t count) {
        const std::size_t n = std::min(count, size_ - std::min(at_, size_));
        const auto bytes = fuzz::AsText(data_ + at_, n);
        at_ += n;
        return bytes;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Bytes for one write: powers of two up to beyond a chunk, or all of the send.
std::uint64_t WriteAmount(std::uint8_t byte) {
    if (byte >= 0xE0) return std::numeric_limits<std::uint64_t>::max();
    return (std::uint64_t{1} << (byte % 22)) + byte / 22 % 3;
}

struct Run {
    FakeServices services;
    std::shared_ptr<Connection> connection =
        std::make_shared<Connection>(services, 1, "198.51.100.20");
    ScriptedStream* stream = nullptr;
    Answer answer;
    ConnectionHandle handle;
    bool answered = false;
    // The connection was ended from outside (error, peer, service) before
    // its answer could be whole.
    bool cutShort = false;

    void GiveAnswer(Connection& c) {
        answered = true;
        answer.GiveTo(c);
    }
    void Tick() {
        // The service ticks only while the pacer runs.
        if (services.pacerRunning) connection->OnPaceTick();
    }
};

void CheckAnswer(const Run& run) {
    const FakeServices& services = run.services;
    const ScriptedStream& stream = *run.stream;
    Require(services.requests.size() <= 1, "a connection is routed at most once");
    Require(services.respondsAfterClose == 0, "nothing is routed after the close");
    Require(services.closed.size() <= 1, "a connection closes at most once");
    Require(stream.SendsAfterClose() == 0, "nothing is sent after the close");
    Require(stream.CloseCalls() <= 1, "the stream is closed at most once");
    Require(!stream.Ended() || run.connection->IsClosed(),
            "an error or the peer's close ends the connection");
    // A header block over the guard is refused by the connection itself.
    if (services.requests.empty() && !stream.Sent().empty() &&
        stream.Sent()[0].head.starts_with("HTTP/1.1 431 ")) {
        Require(stream.Sent().size() == 1, "the refusal is the only send");
        Require(!run.answered, "a refused request gets no other answer");
        Require(services.closed.empty() || services.closed[0].status == 431,
                "the access line shows the refusal");
        return;
    }
    Require(run.answered || stream.Sent().empty(), "nothing is sent before the answer");
    Require(services.pacerStarts <= (run.answer.kind == AnswerKind::PacedDownload ? 1 : 0),
            "only a paced download starts the pacer, once");

    // The bytes that left are a prefix of the answer, one send at a time.
    const std::string_view head = run.answer.ExpectedHead();
    const std::string_view filePart = run.answer.ExpectedFilePart();
    const std::uint64_t expectedSize = head.size() + filePart.size();
    std::uint64_t at = 0;
    bool allWent = true;
    for (const SentItem& item : stream.Sent()) {
        Require(item.pendingBefore == 0, "a send waits until the previous one went");
        Require(at + item.Size() <= expectedSize, "the sends stay within the answer");
        if (item.isFile) {
            Require(at >= head.size(), "the file's part follows the whole head");
            const std::string_view wanted = filePart.substr(at - head.size(), item.written);
            Require(item.fileLength <= kChunk, "a chunk is at most the chunk size");
            Require(std::string_view(item.fileBytes).substr(0, item.written) == wanted,
                    "the bytes that left are the answer's");
        } else {
            const std::string_view wanted =
                head.substr(std::min<std::uint64_t>(at, head.size()), item.written);
            Require((item.head + item.body).substr(0, item.written) == wanted,
                    "the bytes that left are the answer's");
        }
        allWent = allWent && item.completed;
        at += item.written;
    }
    Require(services.sent == at && run.connection->BytesSent() == at,
            "every byte that left is counted");

    if (services.closed.empty()) return;
    const FakeServices::ClosedRecord& closed = services.closed[0];
    Require(!closed.pacerRunning && !services.pacerRunning, "the pacer stops with the connection");
    Require(closed.bytesSent == at, "the access line counts the bytes that left");
    Require(closed.status == (run.answered ? run.answer.Status() : 0),
            "the access line shows the answer's status");
    // A HEAD request gets the header block alone: no body, no download.
    if (!services.requests.empty() && services.requests[0].method == "HEAD") {
        for (const SentItem& item : stream.Sent()) Require(!item.isFile, "HEAD sends no body");
        Require(at <= head.size(), "HEAD sends no more than the head");
        return;
    }
    if (run.answered && run.answer.IsDownload()) {
        Require(services.downloadEvents == 2, "a download is told started and ended");
    }
    if (run.answered && !run.cutShort) {
        Require(allWent && at == expectedSize, "an answer that ends by itself went whole");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    Run run;
    const std::uint8_t kind = input.Byte();
    run.answer.kind = static_cast<AnswerKind>(kind % 5);
    run.answer.later = (input.Byte() & 1) != 0;
    run.answer.offset = kOffsets[input.Byte() % std::size(kOffsets)];
    run.answer.length = kLengths[input.Byte() % std::size(kLengths)];

    run.services.responder = [&run](Connection& c, const ParsedRequest&) {
        run.handle = c.Handle();
        if (!run.answer.later) run.GiveAnswer(c);
    };
    run.stream = &ScriptedStream::AttachTo(run.connection);
    ScriptedStream& stream = *run.stream;

    while (!input.Done()) {
        switch (input.Byte() % 9) {
            case 0:  // bytes arrive
                stream.Arrive(input.Bytes(input.Byte()));
                break;
            case 1:  // a whole request arrives
                stream.Arrive(kRequest);
                break;
            case 2:
                stream.Write(WriteAmount(input.Byte()));
                break;
            case 3:
                if (!stream.Ended()) run.cutShort = true;
                stream.Fail(input.Byte() % 2 ? ECONNRESET : EPIPE);
                break;
            case 4:
                if (!stream.Ended()) run.cutShort = true;
                stream.PeerClose();
                break;
            case 5:
                run.Tick();
                break;
            case 6:  // the answer that took time comes back
                if (Connection* c = run.handle.Get(); c && !run.answered) run.GiveAnswer(*c);
                break;
            case 7:  // the idle sweep
                if (!run.connection->IsClosed()) run.cutShort = true;
                run.connection->Close();
                break;
            case 8:  // a long header line arrives, to go past the size guard
                stream.Arrive(std::string((input.Byte() + 1) * 128, 'x'));
                break;
        }
        CheckAnswer(run);
    }

    // Left alone, a routed connection finishes its answer and closes.
    if (Connection* c = run.handle.Get(); c && !run.answered) run.GiveAnswer(*c);
    if (run.answered) {
        for (int round = 0; round < 8 && !run.connection->IsClosed(); ++round) {
            stream.WriteRest();
            run.Tick();
        }
        Require(run.connection->IsClosed(), "an answered connection closes once its answer went");
    }
    CheckAnswer(run);
    return 0;
}
