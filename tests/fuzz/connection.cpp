// One connection driven through a script of stream events decoded from the
// input: requests from a small table, queued and sent pipelined or one after
// another, cut at any point across arrivals; raw bytes and long filler lines;
// partial writes, write errors, the peer's close, the end of its input, pace
// ticks, answers given late or when no request awaits one, and a close from
// the service. Whatever the script, per request:
//  - the targets routed are those of the requests sent, in order, as far as
//    they were answered, and none after a request or answer that closes;
//  - answers go out in order, each whole before the next request is routed,
//    one send at a time and only bytes of their own, with the Connection
//    line their request asks for;
//  - each answered request has one access line, with its status and bytes;
//  - a handle names its own request only;
// and the connection frees its slot exactly once when it closes, sends
// nothing once closed, and stops its pacer with the download.
//
// Input: four bytes choose the answer given by default (kind, given at once
// or later, the download's offset and length), then steps, each an opcode
// byte and its operands.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/connection.h"
#include "server/persistence.h"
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
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
const std::string kRefusalHead = "HTTP/1.1 503 Busy\r\nContent-Length: 5\r\n\r\n";
const std::string kBody = "hello";
// Offsets and lengths on both sides of the chunk size.
constexpr std::uint64_t kOffsets[] = {0, 1, 4095};
constexpr std::uint64_t kLengths[] = {0, 1, 100, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk + 7};
constexpr std::uint64_t kFileSize = 2 * kChunk + 4096 + 8;

// The requests a script sends. A body that spells the start of a request, and
// bodies after a request whose end is in doubt, show bytes read into the
// wrong request.
struct RequestKind {
    std::string_view text;
    std::string_view target;
    AfterAnswer after;  // what the request asks of the connection after its answer
};
constexpr RequestKind kRequests[] = {
    {"GET /file.bin HTTP/1.1\r\nHost: example\r\n\r\n", "/file.bin", AfterAnswer::Keep},
    {"HEAD /head HTTP/1.1\r\nHost: example\r\n\r\n", "/head", AfterAnswer::Keep},
    {"PUT /put HTTP/1.1\r\nHost: example\r\nContent-Length: 7\r\n\r\nput-bod", "/put",
     AfterAnswer::Keep},
    {"POST /post HTTP/1.1\r\nContent-Length: 4\r\n\r\nGET ", "/post", AfterAnswer::Keep},
    {"GET /close HTTP/1.1\r\nConnection: close\r\n\r\n", "/close", AfterAnswer::Close},
    {"GET /old HTTP/1.0\r\n\r\n", "/old", AfterAnswer::Close},
    {"GET /old-kept HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "/old-kept",
     AfterAnswer::KeepAlive},
    {"POST /chunked HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET /te "
     "HTTP/1.1\r\n\r\n",
     "/chunked", AfterAnswer::Close},
    {"POST /lengths HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\nabcd", "/lengths",
     AfterAnswer::Close},
    {"GET /bare-lf HTTP/1.1\nHost: example\n\n", "/bare-lf", AfterAnswer::Close},
};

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

enum class AnswerKind { Whole, Empty, Page, PacedDownload, UnpacedDownload, Refusal };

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
    int Status() const {
        if (kind == AnswerKind::Empty) return 0;
        if (kind == AnswerKind::Refusal) return 503;
        return IsDownload() ? 206 : 200;
    }
    // The connection closes after this answer, whatever the request asked.
    bool Closes() const { return kind == AnswerKind::Empty || kind == AnswerKind::Refusal; }
    const std::string& Head() const { return kind == AnswerKind::Refusal ? kRefusalHead : kHead; }
    // What follows the head when the request is no HEAD. A view: a file's
    // part may be megabytes.
    std::string_view Rest() const {
        if (kind == AnswerKind::Empty) return {};
        if (IsDownload()) return std::string_view(File().content).substr(offset, length);
        return kBody;
    }
    void GiveTo(Connection& connection) const {
        switch (kind) {
            case AnswerKind::Whole:
            case AnswerKind::Refusal:
                connection.SendAnswer(Head() + kBody, Status());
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

// A request of the table the client has sent or will send.
struct Queued {
    const RequestKind* kind = nullptr;
    std::size_t headerEnd = 0;  // in the client's bytes, where its header block ends
    std::size_t end = 0;        // and where its body ends
    Answer answer;
};

// What the client sends: table requests, then perhaps raw bytes, after which
// the requests the connection reads cannot be told in advance.
struct Client {
    std::string bytes;
    std::size_t delivered = 0;
    std::vector<Queued> requests;  // those before any raw bytes
    bool raw = false;
    bool ended = false;
    std::size_t endedAt = 0;

    void Queue(const RequestKind& kind, const Answer& answer) {
        const std::size_t start = bytes.size();
        bytes.append(kind.text);
        if (raw) return;
        const std::size_t crlf = kind.text.find("\r\n\r\n");
        const std::size_t block =
            crlf != std::string_view::npos ? crlf + 4 : kind.text.find("\n\n") + 2;
        requests.push_back({&kind, start + block, bytes.size(), answer});
    }
    void QueueRaw(std::string_view rawBytes) {
        bytes.append(rawBytes);
        raw = raw || !rawBytes.empty();
    }
};

// One request the connection routed, and its answer.
struct Routed {
    std::string target;
    bool headOnly = false;
    const RequestKind* kind = nullptr;  // nullptr: read from raw bytes
    Answer answer;
    ConnectionHandle handle;
    bool given = false;
    bool inputEndedWhenGiven = false;
    std::size_t firstSend = 0;  // of the stream's sends, the answer's first
    // Known once its first send is seen: the head it went with.
    std::optional<AfterAnswer> after;
};

struct Run {
    FakeServices services;
    std::shared_ptr<Connection> connection =
        std::make_shared<Connection>(services, 1, "198.51.100.20");
    ScriptedStream* stream = nullptr;
    Answer byDefault;
    Client client;
    std::vector<Routed> routed;
    std::vector<std::uint64_t> checked;  // per send, the bytes already compared
    int downloadsStarted = 0;
    int pacedStarted = 0;
    // The connection was ended from outside (error, peer, service).
    bool cutShort = false;

    bool Closed() const { return connection->IsClosed(); }
    // The latest request waits for the answer the script gives.
    bool AwaitsLateAnswer() const { return !routed.empty() && !routed.back().given; }

    void GiveAnswer(Connection& c) {
        Routed& r = routed.back();
        r.given = true;
        r.inputEndedWhenGiven = client.ended;
        r.firstSend = stream->Sent().size();
        if (r.answer.IsDownload() && !r.headOnly) {
            ++downloadsStarted;
            if (r.answer.kind == AnswerKind::PacedDownload) ++pacedStarted;
        }
        r.answer.GiveTo(c);
    }
    void GiveLateAnswer() {
        if (!AwaitsLateAnswer()) return;
        if (Connection* c = routed.back().handle.Get()) GiveAnswer(*c);
    }
    void Tick() {
        // The service ticks only while the pacer runs.
        if (services.pacerRunning) connection->OnPaceTick();
    }
    void Deliver(std::size_t most) {
        if (client.ended || stream->Ended()) return;
        const std::size_t count = std::min(most, client.bytes.size() - client.delivered);
        const std::string bytes = client.bytes.substr(client.delivered, count);
        client.delivered += count;
        stream->Arrive(bytes);
    }
    void EndInput() {
        if (!client.ended) {
            client.ended = true;
            client.endedAt = client.delivered;
        }
        stream->EndInput();
    }
    void CutShort() {
        if (!Closed()) cutShort = true;
    }

    // The requests the connection must route, in order, from what the client
    // sent; closes: none may follow the last.
    std::vector<const Queued*> Expected(bool* closes) const {
        std::vector<const Queued*> expected;
        *closes = false;
        const std::size_t sent = client.ended ? client.endedAt : client.delivered;
        for (const Queued& q : client.requests) {
            if (q.headerEnd > sent) break;
            expected.push_back(&q);
            // A body cut short by the client's end can never be read past.
            if (q.kind->after == AfterAnswer::Close || q.answer.Closes() ||
                (client.ended && q.end > sent)) {
                *closes = true;
                break;
            }
        }
        return expected;
    }
};

// Whether the bytes got, at offset at of an answer, are the answer's.
bool AnswerHas(std::string_view head, std::string_view rest, std::uint64_t at,
               std::string_view got) {
    if (at + got.size() > head.size() + rest.size()) return false;
    const std::size_t inHead =
        at < head.size() ? std::min<std::size_t>(got.size(), head.size() - at) : 0;
    if (got.substr(0, inHead) != head.substr(std::min<std::uint64_t>(at, head.size()), inHead))
        return false;
    if (inHead == got.size()) return true;
    const std::uint64_t restAt = at + inHead - head.size();
    return got.substr(inHead) == rest.substr(restAt, got.size() - inHead);
}

// The reader's own refusal of an over-long header block.
bool IsReaderRefusal(const SentItem& item) {
    return !item.isFile && item.head.starts_with("HTTP/1.1 431 ");
}

// Checks every send of routed request index's answer, from its first send up
// to end; returns the bytes that left and whether all went whole.
std::uint64_t CheckAnswerSends(Run& run, std::size_t index, std::size_t end, bool* whole) {
    Routed& r = run.routed[index];
    const std::vector<SentItem>& sent = run.stream->Sent();
    *whole = true;
    if (r.answer.kind == AnswerKind::Empty) {
        Require(r.firstSend == end, "an empty answer sends nothing");
        return 0;
    }
    if (r.firstSend >= end) {
        *whole = false;
        return 0;
    }
    if (!r.after) {
        // The head says what becomes of the connection; the request and the
        // answer decide which it must say.
        const SentItem& first = sent[r.firstSend];
        for (const AfterAnswer after :
             {AfterAnswer::Close, AfterAnswer::Keep, AfterAnswer::KeepAlive}) {
            // A download's head may leave in one send with its first chunk.
            if (first.head.starts_with(WithConnectionHeader(r.answer.Head(), after)))
                r.after = after;
        }
        Require(r.after.has_value(), "an answer begins with its head", first.head);
        if (r.kind) {
            const bool mustClose = r.kind->after == AfterAnswer::Close || r.answer.Closes();
            const AfterAnswer asked = mustClose ? AfterAnswer::Close : r.kind->after;
            Require(*r.after == asked || (r.inputEndedWhenGiven && *r.after == AfterAnswer::Close),
                    "the answer's Connection line is what its request asks for", first.head);
        }
    }
    const std::string head = WithConnectionHeader(r.answer.Head(), *r.after);
    const std::string_view rest = r.headOnly ? std::string_view() : r.answer.Rest();
    std::uint64_t at = 0;
    for (std::size_t i = r.firstSend; i < end; ++i) {
        const SentItem& item = sent[i];
        Require(at + item.Size() <= head.size() + rest.size(), "the sends stay within the answer");
        if (item.isFile) {
            Require(!r.headOnly, "HEAD sends no body");
            Require(item.head.empty() ? at >= head.size() : (at == 0 && item.head == head),
                    "the file's part follows the whole head");
            Require(item.fileLength <= kChunk, "a chunk is at most the chunk size");
        }
        if (run.checked[i] != item.written) {
            const std::string bytes = item.Bytes();
            const std::string_view got(bytes);
            Require(AnswerHas(head, rest, at, got.substr(0, item.written)),
                    "the bytes that left are the answer's");
            run.checked[i] = item.written;
        }
        *whole = *whole && item.completed;
        at += item.written;
    }
    *whole = *whole && at == head.size() + rest.size();
    return at;
}

void CheckRun(Run& run) {
    const FakeServices& services = run.services;
    const ScriptedStream& stream = *run.stream;
    const std::vector<SentItem>& sent = stream.Sent();
    const bool closed = run.Closed();
    Require(services.respondsAfterClose == 0, "nothing is routed after the close");
    Require(services.closed.size() == (closed ? 1u : 0u),
            "the slot is freed once when the connection closes, never otherwise");
    Require(stream.CloseCalls() == (closed ? 1 : 0), "the stream is closed once, with the close");
    Require(stream.SendsAfterClose() == 0, "nothing is sent after the close");
    Require(!stream.Ended() || closed, "an error or the peer's close ends the connection");
    Require(!services.pacerRunning || (!closed && run.connection->Downloading()),
            "the pacer stops with the connection and with the download");
    Require(services.pacerStarts == run.pacedStarted, "each paced download starts the pacer once");
    Require(services.downloadEvents ==
                2 * run.downloadsStarted - (!closed && run.connection->Downloading() ? 1 : 0),
            "a download is told started and ended");
    for (const SentItem& item : sent)
        Require(item.pendingBefore == 0, "a send waits until the previous one went");

    // The requests routed are those sent, in order, and none after one that closes.
    bool closes = false;
    const std::vector<const Queued*> expected = run.Expected(&closes);
    for (std::size_t i = 0; i < std::min(expected.size(), run.routed.size()); ++i) {
        Require(run.routed[i].target == expected[i]->kind->target,
                "the requests routed are those sent, in order", run.routed[i].target);
    }
    if (!run.client.raw || closes)
        Require(run.routed.size() <= expected.size(),
                "nothing is routed but the requests sent, none after one that closes");

    // Each answer's sends, in order; after the last, only the reader's refusal.
    run.checked.resize(sent.size(), 0);
    std::size_t refusal = sent.size();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (IsReaderRefusal(sent[i])) {
            Require(i + 1 == sent.size(), "the reader's refusal is the last send");
            refusal = i;
        }
    }
    std::uint64_t total = refusal < sent.size() ? sent[refusal].written : 0;
    std::uint64_t lastAnswerBytes = total;
    std::size_t firstAnswerSend = refusal;
    std::vector<std::uint64_t> bytesOf(run.routed.size(), 0);
    for (std::size_t i = 0; i < run.routed.size(); ++i) {
        Routed& r = run.routed[i];
        if (!r.given) {
            Require(i + 1 == run.routed.size(),
                    "a request is routed once the one before is answered");
            continue;
        }
        firstAnswerSend = std::min(firstAnswerSend, r.firstSend);
        std::size_t end = refusal;
        if (i + 1 < run.routed.size() && run.routed[i + 1].given) end = run.routed[i + 1].firstSend;
        bool whole = false;
        bytesOf[i] = CheckAnswerSends(run, i, end, &whole);
        total += bytesOf[i];
        if (i + 1 < run.routed.size()) {
            Require(whole, "a request is routed only once the answer before it went whole");
            Require(r.after != AfterAnswer::Close, "nothing is routed after an answer that closes");
        }
        if (refusal < sent.size() && i + 1 == run.routed.size())
            Require(whole,
                    "the reader refuses a request only once the answer before it went whole");
        if (closed && !run.cutShort && r.answer.kind != AnswerKind::Empty)
            Require(whole, "an answer that ends by itself went whole");
    }
    Require(firstAnswerSend == 0 || sent.empty(), "nothing is sent before an answer");
    Require(services.sent == total, "every byte that left is counted");

    // Handles name their own request only.
    for (std::size_t i = 0; i < run.routed.size(); ++i) {
        Connection* c = run.routed[i].handle.Get();
        if (i + 1 < run.routed.size() || closed)
            Require(c == nullptr, "a handle gives nothing once its request is over");
        else if (!run.routed[i].given)
            Require(c == run.connection.get(),
                    "a handle gives its request while it awaits its answer");
    }

    // One access line per answered request, with its answer's status and bytes.
    std::size_t logged = 0;
    bool refusalLogged = false;
    for (const FakeServices::ClosedRecord& line : services.answers) {
        if (line.status == 431) {
            Require(!refusalLogged && refusal < sent.size(), "a refusal has one access line");
            refusalLogged = true;
            Require(line.bytesSent == sent[refusal].written,
                    "the refusal's access line counts its bytes");
            continue;
        }
        Require(!refusalLogged, "the refusal's access line is the last");
        Require(logged < run.routed.size(), "an access line is for a routed request");
        const Routed& r = run.routed[logged];
        Require(r.given && r.answer.Status() != 0, "an access line is for an answered request");
        Require(line.target == r.target, "an access line names its own request", line.target);
        Require(line.status == r.answer.Status(), "an access line shows its answer's status");
        Require(line.bytesSent == bytesOf[logged], "an access line counts its answer's bytes");
        ++logged;
    }
    std::size_t answeredBefore = 0;  // answers that must have ended by now
    for (std::size_t i = 0; i < run.routed.size(); ++i) {
        const bool over = i + 1 < run.routed.size() || closed || refusal < sent.size();
        if (over && run.routed[i].given && run.routed[i].answer.Status() != 0)
            answeredBefore = i + 1;
    }
    Require(logged >= answeredBefore, "every answered request has its access line once it ended");
    if (closed && refusal < sent.size())
        Require(refusalLogged, "the reader's refusal has its access line");

    if (!closed) return;
    const FakeServices::ClosedRecord& last = services.closed[0];
    Require(!last.pacerRunning, "the pacer stops with the connection");
    if (refusal < sent.size()) {
        Require(last.status == 431, "the closed connection shows the refusal");
    } else if (!run.routed.empty()) {
        const Routed& r = run.routed.back();
        Require(last.status == (r.given ? r.answer.Status() : 0),
                "the closed connection shows its last request's status");
        lastAnswerBytes = bytesOf.back();
    }
    Require(last.bytesSent == lastAnswerBytes,
            "the closed connection counts its last answer's bytes");
}

// Left alone, the connection answers what it was sent and closes once the
// client has ended: every request sent whole is answered unless something
// ended the connection from outside.
void Finish(Run& run) {
    run.Deliver(run.client.bytes.size());
    CheckRun(run);
    for (int round = 0; round < 1 << 16 && !run.Closed(); ++round) {
        bool progressed = false;
        if (run.AwaitsLateAnswer()) {
            run.GiveLateAnswer();
            progressed = true;
        }
        if (run.stream->PendingCount() > 0 && !run.stream->Ended()) {
            run.stream->WriteRest();
            progressed = true;
        }
        if (run.services.pacerRunning) {
            run.Tick();
            progressed = true;
        }
        if (!progressed) {
            if (run.client.ended) break;
            run.EndInput();
        }
        CheckRun(run);
    }
    Require(run.Closed(), "a connection closes once its client has ended and its answers went");
    bool closes = false;
    const std::vector<const Queued*> expected = run.Expected(&closes);
    if (!run.cutShort)
        Require(run.routed.size() >= expected.size(), "every request sent whole is answered");
    CheckRun(run);
}

Answer ChosenAnswer(const Answer& byDefault, std::uint8_t byte) {
    if (byte == 0) return byDefault;
    Answer answer = byDefault;
    answer.kind = static_cast<AnswerKind>((byte - 1) % 6);
    answer.later = (byte - 1) / 6 % 2 != 0;
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    Run run;
    run.byDefault.kind = static_cast<AnswerKind>(input.Byte() % 6);
    run.byDefault.later = (input.Byte() & 1) != 0;
    run.byDefault.offset = kOffsets[input.Byte() % std::size(kOffsets)];
    run.byDefault.length = kLengths[input.Byte() % std::size(kLengths)];

    run.services.responder = [&run](Connection& c, const ParsedRequest& request) {
        // The answer before went whole, or this request would not be read.
        Require(run.stream->PendingCount() == 0, "a request is routed once no answer is pending");
        Routed r;
        r.target = request.target;
        r.headOnly = request.method == "HEAD";
        r.handle = c.Handle();
        const std::size_t index = run.routed.size();
        if (index < run.client.requests.size()) {
            r.kind = run.client.requests[index].kind;
            r.answer = run.client.requests[index].answer;
        } else {
            r.answer = run.byDefault;
        }
        run.routed.push_back(std::move(r));
        if (!run.routed.back().answer.later) run.GiveAnswer(c);
    };
    run.stream = &ScriptedStream::AttachTo(run.connection);
    ScriptedStream& stream = *run.stream;

    while (!input.Done()) {
        switch (input.Byte() % 13) {
            case 0: {  // raw bytes arrive
                const std::uint8_t count = input.Byte();
                run.client.QueueRaw(input.Bytes(count));
                run.Deliver(run.client.bytes.size());
                break;
            }
            case 1:  // a whole request arrives
                run.client.Queue(kRequests[0], run.byDefault);
                run.Deliver(run.client.bytes.size());
                break;
            case 2:
                stream.Write(WriteAmount(input.Byte()));
                break;
            case 3:
                run.CutShort();
                stream.Fail(input.Byte() % 2 ? ECONNRESET : EPIPE);
                break;
            case 4:
                run.CutShort();
                stream.PeerClose();
                break;
            case 5:
                run.Tick();
                break;
            case 6:  // the answer that took time comes back
                run.GiveLateAnswer();
                break;
            case 7:  // the idle sweep
                run.CutShort();
                run.connection->Close();
                break;
            case 8:  // a long header line arrives, to go past the size guard
                run.client.QueueRaw(std::string((input.Byte() + 1) * 128, 'x'));
                run.Deliver(run.client.bytes.size());
                break;
            case 9: {  // the client queues a request of the table, to send later
                const std::uint8_t which = input.Byte();
                const std::uint8_t answer = input.Byte();
                run.client.Queue(kRequests[which % std::size(kRequests)],
                                 ChosenAnswer(run.byDefault, answer));
                break;
            }
            case 10: {  // some of what the client queued arrives
                const std::uint8_t count = input.Byte();
                run.Deliver(count >= 0xF0 ? run.client.bytes.size() : count + 1u);
                break;
            }
            case 11:  // the client has finished sending
                run.EndInput();
                break;
            case 12: {  // an answer given when no request awaits one goes nowhere
                const Answer stray = ChosenAnswer(run.byDefault, input.Byte());
                if (!run.AwaitsLateAnswer()) {
                    const std::size_t sends = stream.Sent().size();
                    stray.GiveTo(*run.connection);
                    Require(stream.Sent().size() == sends &&
                                run.services.pacerStarts == run.pacedStarted,
                            "an answer when no request awaits one is ignored");
                }
                break;
            }
        }
        CheckRun(run);
    }
    Finish(run);
    return 0;
}
