/*
 * Drives a Connection through a ScriptedStream and FakeServices to check how it reads requests,
 * sends answers and downloads, takes request bodies and closes. Each test builds a Connection on a
 * fake services object and attaches a scripted stream, optionally with bytes that came with the
 * connection. It then feeds arrivals with Arrive, completes writes with Write or WriteRest, and
 * fires ticks or endings by hand. The fake's responder stands in for routing and decides the
 * answer, while the fake records routed requests, answers, closes, download events and pacer
 * starts for the tests to compare with what the stream shows as sent and written. Looped cases
 * each get a fresh fake and connection so that every count starts at zero.
 */
#include "server/connection.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scripted_stream.h"

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;
using testing::FakeServices;
using testing::ScriptedStream;
using testing::SentItem;

// Download cases are sized around this: a length of 2 * kChunk + 10 goes out as chunks of kChunk,
// kChunk and 10.
constexpr std::uint64_t kChunk = Connection::kChunkSize;

// A file in memory whose every byte tells its position apart from its
// neighbours, so a chunk taken from the wrong offset shows.
struct MemoryFile {
    std::shared_ptr<const UniqueFd> fd;
    std::string content;

    explicit MemoryFile(std::size_t size) {
        content.resize(size);
        // A fixed seed makes the content the same on every run, so expected output can be cut
        // straight from content.
        std::uint32_t state = 12345;
        for (char& c : content) {
            state = state * 1103515245u + 12345u;
            // Each byte comes from the high bits of the updated state, so neighbouring bytes
            // differ and a shifted offset shows in the comparison.
            c = static_cast<char>(state >> 24);
        }
        // An anonymous memory-backed file gives the download a real descriptor to read at offsets
        // without touching disk.
        UniqueFd file(::memfd_create("download", MFD_CLOEXEC));
        // Loops because write may take fewer bytes than asked; it stops on a zero or negative
        // return instead of retrying.
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::write(file.Get(), content.data() + done, size - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Shared and const because StartDownload takes the descriptor, which stays open as long as
        // either holder keeps it.
        fd = std::make_shared<const UniqueFd>(std::move(file));
    }
};

class ConnectionTest : public ::testing::Test {
  protected:
    // Attaches the stream; waiting holds bytes that came with the connection.
    void Open(std::string waiting = {}) {
        // AttachTo hands back a reference owned elsewhere; stream stays null until Open runs, so
        // every test calls Open before touching it.
        stream = &ScriptedStream::AttachTo(connection, std::move(waiting));
    }

    void ExpectClosedOnce() {
        // A close must be seen on both sides exactly once: one record in the fake and one Close
        // call on the stream.
        EXPECT_TRUE(connection->IsClosed());
        EXPECT_EQ(services.closed.size(), 1u);
        EXPECT_TRUE(stream->Closed());
        EXPECT_EQ(stream->CloseCalls(), 1);
    }

    // After the close: ticks, arrivals and late answers send and route nothing.
    void ExpectInertAfterClose() {
        // Counts are taken before the calls below so that any send or routing they caused would
        // show as a difference.
        const std::size_t sends = stream->Sent().size();
        const std::size_t routed = services.requests.size();
        connection->OnPaceTick();
        connection->OnSendComplete();
        connection->OnArrival("GET /again HTTP/1.1\r\n\r\n");
        connection->SendAnswer("HTTP/1.1 200 OK\r\n\r\nlate", 200);
        EXPECT_EQ(stream->Sent().size(), sends);
        EXPECT_EQ(stream->SendsAfterClose(), 0u);
        EXPECT_EQ(services.requests.size(), routed);
        EXPECT_EQ(services.closed.size(), 1u);
    }

    FakeServices services;
    // Slot 3 and the address are arbitrary; tests that need a second connection build their own
    // with other values.
    std::shared_ptr<Connection> connection = std::make_shared<Connection>(services, 3, "192.0.2.7");
    ScriptedStream* stream = nullptr;
};

// Expected parse of one request: path is the target with its query dropped and percent escapes
// decoded, with case kept, e.g. "/Docs/A%20b.TXT?x=1" gives "/Docs/A b.TXT"; range is empty when
// no Range header came.
struct RequestCase {
    std::string text;
    std::string method;
    std::string target;
    std::string path;
    std::optional<RangeRequest> range;
};

const std::vector<RequestCase>& RequestCases() {
    // Cases cover CRLF lines, bare LF lines, a mixed LF and CRLF ending, and a lower-case header
    // name whose open range "100-" leaves the end unset.
    static const std::vector<RequestCase> cases = {
        {"GET /Docs/A%20b.TXT?x=1 HTTP/1.1\r\nHost: example\r\nRange: bytes=5-9\r\n\r\n", "GET",
         "/Docs/A%20b.TXT?x=1", "/Docs/A b.TXT", RangeRequest{5, 9, std::nullopt}},
        {"GET /hand/typed HTTP/1.0\n\n", "GET", "/hand/typed", "/hand/typed", std::nullopt},
        {"HEAD /mixed HTTP/1.1\r\nHost: h\n\r\n", "HEAD", "/mixed", "/mixed", std::nullopt},
        {"GET /x HTTP/1.1\r\nrange: bytes=100-\r\n\n", "GET", "/x", "/x",
         RangeRequest{100, {}, {}}},
    };
    return cases;
}

void ExpectRequest(const FakeServices& services, const RequestCase& c) {
    // An ASSERT here only leaves this helper; the calling test goes on, so later checks may still
    // report.
    ASSERT_EQ(services.requests.size(), 1u);
    const ParsedRequest& got = services.requests[0];
    EXPECT_EQ(got.outcome, ParsedRequest::Outcome::Route);
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.target, c.target);
    EXPECT_EQ(got.path, c.path);
    EXPECT_EQ(got.range, c.range);
}

// Every way of cutting the request into arrivals: each split point in two,
// byte by byte, and three pieces around the empty line so that its bytes
// straddle arrivals in every way.
std::vector<std::vector<std::string>> Splits(const std::string& text) {
    std::vector<std::vector<std::string>> splits;
    // Runs at from 0 to size inclusive, so the first and last splits have an empty piece on one
    // side.
    for (std::size_t at = 0; at <= text.size(); ++at) {
        splits.push_back({text.substr(0, at), text.substr(at)});
    }
    std::vector<std::string> bytes;
    for (const char c : text) bytes.emplace_back(1, c);
    splits.push_back(bytes);
    // Cuts a falls in the last four bytes and b after it, giving 6 three-piece splits; for text
    // ending "\r\n\r\n", a = size-4 and b = size-2 split the empty line as "\r\n" | "\r\n". All
    // texts here are longer than four bytes, so size-4 does not wrap.
    for (std::size_t a = text.size() - 4; a < text.size(); ++a) {
        for (std::size_t b = a + 1; b < text.size(); ++b) {
            splits.push_back({text.substr(0, a), text.substr(a, b - a), text.substr(b)});
        }
    }
    return splits;
}

TEST_F(ConnectionTest, RequestInAnySplitIsRoutedOnceAlike) {
    const std::string after = "body bytes\r\n\r\nGET /second HTTP/1.1\r\n\r\n";
    for (const RequestCase& c : RequestCases()) {
        for (const auto& split : Splits(c.text)) {
            SCOPED_TRACE(::testing::Message() << c.text << " in " << split.size() << " pieces");
            FakeServices local;
            // Each split gets its own fake and connection, so the single routed request checked
            // below belongs to this split alone.
            auto fresh = std::make_shared<Connection>(local, 1, "192.0.2.1");
            ScriptedStream& s = ScriptedStream::AttachTo(fresh);
            for (const std::string& piece : split) s.Arrive(piece);
            ExpectRequest(local, c);
            // Whatever follows the header block is counted, then dropped.
            s.Arrive(after);
            ExpectRequest(local, c);
            // received counts every arrived byte, including those after the header block that are
            // never parsed.
            EXPECT_EQ(local.received, c.text.size() + after.size());
            EXPECT_EQ(fresh->Method(), c.method);
            EXPECT_EQ(fresh->Target(), c.target);
            EXPECT_FALSE(fresh->IsClosed());
        }
    }
}

TEST_F(ConnectionTest, RequestThatCameWithTheConnectionIsRoutedOnAttach) {
    const RequestCase& c = RequestCases()[0];
    Open(c.text + "trailing");
    // Attaching reads the waiting bytes once, and that read alone is enough to route the request.
    EXPECT_EQ(stream->ReadNowCalls(), 1);
    ExpectRequest(services, c);
}

TEST_F(ConnectionTest, OverLongHeaderBlockIsRefusedWith431ThenClosed) {
    bool answered = false;
    // The responder would answer 200; answered staying false below shows the refused block never
    // reached routing.
    services.responder = [&](Connection& c, const ParsedRequest&) {
        answered = true;
        c.SendAnswer("HTTP/1.1 200 OK\r\n\r\n", 200);
    };
    Open();
    const std::string line = "GET /a HTTP/1.1\r\nX-Long: ";
    stream->Arrive(line);
    // Brings the block to exactly kRequestSizeLimit bytes, which is still accepted without any
    // answer.
    stream->Arrive(std::string(kRequestSizeLimit - line.size(), 'x'));
    EXPECT_TRUE(services.requests.empty());
    EXPECT_TRUE(stream->Sent().empty());
    // One byte over the guard: the refusal goes out, nothing is routed, and
    // the end of the block changes nothing.
    stream->Arrive("x");
    stream->Arrive("\r\n\r\n");
    EXPECT_TRUE(services.requests.empty());
    EXPECT_FALSE(answered);
    ASSERT_EQ(stream->Sent().size(), 1u);
    EXPECT_TRUE(
        stream->Sent()[0].Bytes().starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n"));
    // The connection stays open while the 431 is queued; it closes only once WriteRest sends the
    // last byte.
    EXPECT_FALSE(connection->IsClosed());

    stream->WriteRest();
    ExpectClosedOnce();
    EXPECT_EQ(services.closed[0].status, 431);
    // The method is empty because the over-long block was never parsed.
    EXPECT_EQ(services.closed[0].method, "");
    ExpectInertAfterClose();
}

TEST_F(ConnectionTest, EndOfInputBeforeTheRequestClosesAfterItIsAnswered) {
    // A responder that does nothing leaves the answer pending, as a service answering later would.
    services.responder = [](Connection&, const ParsedRequest&) {};  // answers later
    Open();
    stream->Arrive("GET /a HTTP/1.1\r\n");
    // The header block is not finished, so ending the input closes at once with nothing to answer.
    connection->OnInputEnded();
    ExpectClosedOnce();

    FakeServices later;
    later.responder = [](Connection&, const ParsedRequest&) {};
    auto second = std::make_shared<Connection>(later, 2, "10.0.0.2");
    ScriptedStream& s2 = ScriptedStream::AttachTo(second, "GET /a HTTP/1.1\r\n\r\n");
    // Here the request was complete and routed, so the end of input waits for the answer; the
    // close comes after it is written, with status 200.
    second->OnInputEnded();  // the peer finished sending: still answered
    EXPECT_FALSE(second->IsClosed());
    second->SendAnswer("HTTP/1.1 200 OK\r\n\r\n", 200);
    s2.WriteRest();
    EXPECT_TRUE(second->IsClosed());
    ASSERT_EQ(later.closed.size(), 1u);
    EXPECT_EQ(later.closed[0].status, 200);
}

TEST_F(ConnectionTest, UploadFormRequestIsReadPastThePlainGuard) {
    Open();
    stream->Arrive("Post /Upload2.htm HTTP/1.1\r\nX-Long: ");
    // Twice the plain guard, which would draw a 431 for other targets, is still read and routed
    // for this upload form's path; the mixed-case method is accepted too.
    stream->Arrive(std::string(2 * kRequestSizeLimit, 'x'));
    stream->Arrive("\r\n\r\n");
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].path, "/Upload2.htm");
}

TEST_F(ConnectionTest, WholeAnswerIsSentThenTheConnectionCloses) {
    // The request asks to close, so after the last byte the connection closes instead of waiting
    // for another request.
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 11\r\n\r\n";
    const auto body = std::make_shared<const std::string>("hello world");
    struct Case {
        std::string name;
        std::function<void(Connection&)> answer;
        std::string expected;
        int status;
    };
    const std::vector<Case> cases = {
        {"answer", [&](Connection& c) { c.SendAnswer(head + *body, 200); }, head + *body, 200},
        {"page", [&](Connection& c) { c.SendPage(head, body, 404); }, head + *body, 404},
        {"empty answer", [&](Connection& c) { c.SendAnswer("", 0); }, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServices local;
        local.responder = [&](Connection& connection, const ParsedRequest&) {
            c.answer(connection);
        };
        auto fresh = std::make_shared<Connection>(local, 2, "192.0.2.9");
        ScriptedStream& s = ScriptedStream::AttachTo(fresh);
        s.Arrive("GET /a?b=1 HTTP/1.1\r\nConnection: close\r\n\r\n");
        ASSERT_EQ(local.requests.size(), 1u);
        ASSERT_EQ(s.Sent().size(), c.expected.empty() ? 0u : 1u);

        // Partial writes: the connection stays until the last byte went.
        while (s.PendingCount() > 0 && s.Output().size() + 7 < c.expected.size()) {
            s.Write(7);
            EXPECT_FALSE(fresh->IsClosed());
            EXPECT_TRUE(local.closed.empty());
        }
        s.WriteRest();
        EXPECT_EQ(s.Output(), c.expected);
        EXPECT_TRUE(fresh->IsClosed());
        EXPECT_TRUE(s.Closed());
        ASSERT_EQ(local.closed.size(), 1u);
        EXPECT_EQ(local.closed[0].status, c.status);
        EXPECT_EQ(local.closed[0].method, "GET");
        EXPECT_EQ(local.closed[0].target, "/a?b=1");
        // Both counts equal the whole answer, and a plain answer starts neither a download nor the
        // pacer.
        EXPECT_EQ(local.closed[0].bytesSent, c.expected.size());
        EXPECT_EQ(local.sent, c.expected.size());
        EXPECT_EQ(local.downloadEvents, 0);
        EXPECT_EQ(local.pacerStarts, 0);
    }
}

// A download's header block as the service writes it; the requests below
// ask the connection to close after their answer.
const std::string kDownloadHead = "HTTP/1.1 206 Partial Content\r\nConnection: close\r\n\r\n";

// The download of the connection's one request: length bytes from offset.
void AnswerWithDownload(FakeServices& services, const MemoryFile& file, std::uint64_t offset,
                        std::uint64_t length, std::chrono::milliseconds pace) {
    // The responder holds a reference to file, so the MemoryFile must outlive the request's
    // arrival; the tests keep it in their own scope.
    services.responder = [&file, offset, length, pace](Connection& c, const ParsedRequest&) {
        c.StartDownload(file.fd, kDownloadHead, offset, length, 206, pace);
    };
}

TEST_F(ConnectionTest, PacedDownloadSendsOneChunkPerTickAfterThePreviousWent) {
    // Offset 100 plus length 2 * kChunk + 10 ends at 2 * kChunk + 110, inside the file's 2 *
    // kChunk + 200 bytes.
    const MemoryFile file(2 * kChunk + 200);
    const std::uint64_t offset = 100;
    const std::uint64_t length = 2 * kChunk + 10;
    AnswerWithDownload(services, file, offset, length, 250ms);
    Open();
    stream->Arrive("GET /big.bin HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(services.pacerStarts, 1);
    EXPECT_EQ(services.pacerInterval, 250ms);
    EXPECT_EQ(services.downloadEvents, 1);
    ASSERT_EQ(stream->Sent().size(), 1u);
    // Paced, the head goes out as an item of its own, before any chunk is queued.
    EXPECT_EQ(stream->Sent()[0].head, kDownloadHead);

    // The head is still going: a tick sends nothing.
    connection->OnPaceTick();
    EXPECT_EQ(stream->Sent().size(), 1u);
    stream->WriteRest();
    // Paced, the first chunk waits for the tick.
    EXPECT_EQ(stream->Sent().size(), 1u);

    const std::vector<std::uint64_t> chunks = {kChunk, kChunk, 10};
    std::uint64_t at = offset;
    for (const std::uint64_t chunk : chunks) {
        connection->OnPaceTick();
        ASSERT_EQ(stream->PendingCount(), 1u);
        const SentItem& item = *stream->OldestPending();
        EXPECT_TRUE(item.isFile);
        // Each chunk reads from where the last ended: offset, then offset + kChunk, then offset +
        // 2 * kChunk.
        EXPECT_EQ(item.fileOffset, static_cast<off_t>(at));
        EXPECT_EQ(item.fileLength, chunk);
        // No other item was waiting when the chunk was queued, so chunks never overlap.
        EXPECT_EQ(item.pendingBefore, 0u);
        at += chunk;
        // Ticks while the chunk is half gone send nothing more.
        stream->Write(chunk / 2);
        connection->OnPaceTick();
        connection->OnPaceTick();
        EXPECT_EQ(stream->PendingCount(), 1u);
        const std::size_t sends = stream->Sent().size();
        stream->WriteRest();
        // Finishing a paced chunk queues nothing; only the next tick does.
        EXPECT_EQ(stream->Sent().size(), sends);
    }
    // The last chunk went: the download ends then, without waiting for a tick.
    EXPECT_TRUE(connection->IsClosed());
    connection->OnPaceTick();
    ExpectClosedOnce();
    // One head item plus one item per chunk, with the tick after the close adding none.
    EXPECT_EQ(stream->Sent().size(), 1 + chunks.size());
    EXPECT_EQ(stream->Output(), kDownloadHead + file.content.substr(offset, length));
    // The pacer is stopped before the close is recorded, as the close record shows; the two
    // download events are its start and end.
    EXPECT_FALSE(services.pacerRunning);
    EXPECT_FALSE(services.closed[0].pacerRunning);
    EXPECT_EQ(services.downloadEvents, 2);
    EXPECT_EQ(services.closed[0].status, 206);
    // Bytes sent cover the head and every chunk, here head plus 2 * kChunk + 10.
    EXPECT_EQ(services.closed[0].bytesSent, kDownloadHead.size() + length);
    ExpectInertAfterClose();
}

TEST_F(ConnectionTest, UnpacedDownloadSendsItsHeadWithTheFirstChunkThenChunksBackToBack) {
    const MemoryFile file(2 * kChunk + 200);
    struct Case {
        std::uint64_t offset;
        std::uint64_t length;
        std::size_t chunks;
    };
    // Cases span an empty download (head alone), one byte, exactly one chunk, one byte over, three
    // chunks, and two full chunks from offset 1.
    const std::vector<Case> cases = {
        {0, 0, 0},
        {7, 1, 1},
        {0, kChunk, 1},
        {5, kChunk + 1, 2},
        {100, 2 * kChunk + 10, 3},
        {1, 2 * kChunk, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " length " << c.length);
        FakeServices local;
        AnswerWithDownload(local, file, c.offset, c.length, 0ms);
        auto fresh = std::make_shared<Connection>(local, 4, "192.0.2.4");
        ScriptedStream& s = ScriptedStream::AttachTo(fresh);
        s.Arrive("GET /big.bin HTTP/1.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(local.pacerStarts, 0);
        EXPECT_EQ(local.downloadEvents, 1);

        // Each completion brings the next chunk at once, never two at a time.
        int completions = 0;
        // The count of 10 bounds the loop in case completions keep bringing chunks.
        while (s.PendingCount() > 0 && completions < 10) {
            EXPECT_EQ(s.PendingCount(), 1u);
            s.WriteRest();
            ++completions;
        }
        EXPECT_TRUE(fresh->IsClosed());
        // The head goes with the first chunk; alone only when there is none.
        ASSERT_EQ(s.Sent().size(), std::max<std::size_t>(1, c.chunks));
        EXPECT_EQ(s.Sent()[0].head, kDownloadHead);
        EXPECT_EQ(s.Sent()[0].isFile, c.chunks > 0);
        for (std::size_t i = 1; i < s.Sent().size(); ++i) EXPECT_EQ(s.Sent()[i].head, "");
        for (const SentItem& item : s.Sent()) EXPECT_EQ(item.pendingBefore, 0u);
        EXPECT_EQ(s.Output(), kDownloadHead + file.content.substr(c.offset, c.length));
        ASSERT_EQ(local.closed.size(), 1u);
        EXPECT_EQ(local.closed[0].bytesSent, kDownloadHead.size() + c.length);
        EXPECT_EQ(local.downloadEvents, 2);
        EXPECT_FALSE(local.pacerRunning);
    }
}

TEST_F(ConnectionTest, WriteErrorOrPeerCloseEndsADownloadOnce) {
    const MemoryFile file(kChunk + 500);
    struct Case {
        std::string name;
        std::chrono::milliseconds pace;
        bool duringHead;
        std::function<void(ScriptedStream&)> end;
    };
    const auto fail = [](ScriptedStream& s) { s.Fail(ECONNRESET); };
    const auto peerClose = [](ScriptedStream& s) { s.PeerClose(); };
    const std::vector<Case> cases = {
        {"write error in a paced chunk", 100ms, false, fail},
        {"peer close in a paced chunk", 100ms, false, peerClose},
        {"write error in an unpaced chunk", 0ms, false, fail},
        {"peer close in an unpaced chunk", 0ms, false, peerClose},
        {"write error in the head", 100ms, true, fail},
        {"peer close in the head", 0ms, true, peerClose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServices local;
        AnswerWithDownload(local, file, 0, kChunk + 500, c.pace);
        auto fresh = std::make_shared<Connection>(local, 5, "192.0.2.5");
        ScriptedStream& s = ScriptedStream::AttachTo(fresh);
        s.Arrive("GET /big.bin HTTP/1.1\r\nConnection: close\r\n\r\n");
        // written sums the bytes the stream reports written; only these, not queued ones, must
        // appear as bytesSent at the close.
        std::uint64_t written = s.Write(5);
        if (!c.duringHead) {
            written += s.WriteRest();
            // Paced, this tick sends the first chunk; unpaced, finishing the head and first chunk
            // already queued the next, so either way two items were sent, as the assertion checks.
            fresh->OnPaceTick();
            ASSERT_EQ(s.Sent().size(), 2u);
            written += s.Write(1000);
        }
        c.end(s);

        EXPECT_TRUE(fresh->IsClosed());
        EXPECT_TRUE(s.Closed());
        ASSERT_EQ(local.closed.size(), 1u);
        EXPECT_EQ(local.closed[0].status, 206);
        EXPECT_EQ(local.closed[0].bytesSent, written);
        EXPECT_FALSE(local.closed[0].pacerRunning);
        EXPECT_EQ(local.downloadEvents, 2);
        const std::size_t sends = s.Sent().size();
        fresh->OnPaceTick();
        fresh->OnSendComplete();
        EXPECT_EQ(s.Sent().size(), sends);
        EXPECT_EQ(local.closed.size(), 1u);
        EXPECT_EQ(local.downloadEvents, 2);
    }
}

TEST_F(ConnectionTest, HandleGivesNothingOnceClosedAndLateAnswersAreDropped) {
    ConnectionHandle kept;
    // The handle is taken while routing and names the connection until it closes.
    services.responder = [&](Connection& c, const ParsedRequest&) { kept = c.Handle(); };
    Open();
    stream->Arrive("GET /slow/folder/ HTTP/1.1\r\n\r\n");
    ASSERT_EQ(kept.Get(), connection.get());

    stream->PeerClose();
    ExpectClosedOnce();
    EXPECT_EQ(kept.Get(), nullptr);
    // Nothing was answered before the peer closed, so the status stays 0 while the target is still
    // recorded.
    EXPECT_EQ(services.closed[0].status, 0);
    EXPECT_EQ(services.closed[0].target, "/slow/folder/");

    // Answers that find the connection anyway (a stale pointer) send nothing.
    const MemoryFile file(10);
    connection->SendPage("HTTP/1.1 200 OK\r\n\r\n", std::make_shared<const std::string>("x"), 200);
    // Neither the page nor the download sends, starts the pacer or records a download event, and
    // the status stays 0.
    connection->StartDownload(file.fd, "HTTP/1.1 200 OK\r\n\r\n", 0, 10, 200, 100ms);
    EXPECT_TRUE(stream->Sent().empty());
    EXPECT_EQ(services.downloadEvents, 0);
    EXPECT_EQ(services.pacerStarts, 0);
    EXPECT_EQ(connection->Status(), 0);
    ExpectInertAfterClose();

    // Once the service let the connection go, the handle still gives nothing.
    connection.reset();
    EXPECT_EQ(kept.Get(), nullptr);
}

TEST_F(ConnectionTest, ClosingFromTheServiceSideWhileReading) {
    Open();
    stream->Arrive("GET /never/ends HTTP/1.1\r\n");
    connection->Close();
    ExpectClosedOnce();
    // A second Close neither records another close nor closes the stream again.
    connection->Close();
    EXPECT_EQ(services.closed.size(), 1u);
    EXPECT_EQ(stream->CloseCalls(), 1);
    ExpectInertAfterClose();
}

// A body's sink that records what it was given and has room for `room`
// bytes at a time (the test empties it).
struct RecordingSink : BodySink {
    std::string bytes;
    // room defaults to the largest value so the sink is never full; Take returns false once unread
    // reaches room, which is the connection's cue to pause reading.
    std::uint64_t room = UINT64_MAX;
    // Bytes taken but not yet drained; a test sets it back to 0 to stand for the service emptying
    // the sink.
    std::uint64_t unread = 0;
    int ended = 0;
    int abandoned = 0;
    bool Take(std::string_view given) override {
        bytes.append(given);
        unread += given.size();
        return unread < room;
    }
    void Ended() override { ++ended; }
    void Abandoned() override { ++abandoned; }
};

// extra must be whole header lines ending in CRLF, since the block's empty line is added after it.
std::string PutHeaders(std::uint64_t length, std::string extra = {}) {
    return "PUT /in/a.bin HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) +
           "\r\n" + extra + "\r\n";
}

std::string Pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

TEST_F(ConnectionTest, BodyReachesItsSinkWholeHoweverItArrives) {
    const std::string body = Pattern(40000);
    // "EXTRA" follows the body and becomes the method of the next request once " /next HTTP/1.1"
    // arrives below.
    const std::string request = PutHeaders(body.size()) + body + "EXTRA";
    // Cuts of the bytes into arrivals: the first one holds the header block
    // and far more than the reader's guard of body.
    const std::vector<std::vector<std::size_t>> cuts = {
        {request.size()},
        {10, request.size()},
        {PutHeaders(body.size()).size() - 1, 1, 5, request.size()},
        {PutHeaders(body.size()).size() + 30000, request.size()},
    };
    for (const auto& pieces : cuts) {
        SCOPED_TRACE(pieces.size());
        // Fresh local objects per cut shadow the fixture's members.
        FakeServices services;
        auto connection = std::make_shared<Connection>(services, 1, "192.0.2.7");
        auto sink = std::make_shared<RecordingSink>();
        services.responder = [&](Connection& c, const ParsedRequest& r) {
            // Only the PUT takes a body; the later EXTRA request is recorded without a sink.
            if (r.method != "PUT") return;
            EXPECT_EQ(c.Body().kind, BodyFraming::Kind::Length);
            c.ReceiveBody(sink, c.Body().length);
        };
        ScriptedStream& stream = ScriptedStream::AttachTo(connection);
        std::size_t given = 0;
        for (std::size_t piece : pieces) {
            const std::size_t n = std::min(piece, request.size() - given);
            stream.Arrive(std::string_view(request).substr(given, n));
            given += n;
        }
        EXPECT_EQ(sink->bytes, body);  // nothing past Content-Length
        EXPECT_EQ(sink->ended, 1);
        EXPECT_EQ(sink->abandoned, 0);
        EXPECT_EQ(connection->BodyBytesReceived(), body.size());
        EXPECT_FALSE(connection->IsClosed());  // the answer is still to come
        // Body bytes arriving count as progress for the connection.
        EXPECT_GT(services.progressMarks, 0);
        connection->SendAnswer("HTTP/1.1 201 Created\r\n\r\n", 201);
        stream.WriteRest();
        // What came after the body is the start of the next request.
        EXPECT_FALSE(connection->IsClosed());
        EXPECT_EQ(services.answers.at(0).status, 201);
        stream.Arrive(" /next HTTP/1.1\r\n\r\n");
        ASSERT_EQ(services.requests.size(), 2u);
        EXPECT_EQ(services.requests[1].method, "EXTRA");
    }
}

TEST_F(ConnectionTest, BodyWaitsBoundedUntilTheServiceTakesIt) {
    const std::string body = Pattern(600000);
    Connection* routed = nullptr;
    services.responder = [&](Connection& c, const ParsedRequest&) { routed = &c; };
    Open();
    stream->Arrive(PutHeaders(body.size()));
    // Without ReceiveBody no sink exists yet, so the arrivals wait in the connection, which asks
    // the socket to pause instead of holding all 600000 bytes.
    for (std::size_t at = 0; at < body.size(); at += 16384)
        stream->Arrive(std::string_view(body).substr(at, 16384));
    ASSERT_NE(routed, nullptr);
    // The socket was told to hold the rest back.
    EXPECT_TRUE(stream->InputPaused());
    auto sink = std::make_shared<RecordingSink>();
    // Handing over the sink delivers every waiting byte in order and ends the body.
    connection->ReceiveBody(sink, body.size());
    EXPECT_EQ(sink->bytes, body);
    EXPECT_EQ(sink->ended, 1);
}

TEST_F(ConnectionTest, FullSinkPausesReadingUntilItHasRoom) {
    auto sink = std::make_shared<RecordingSink>();
    // With room 100, the first arrival of 150 bytes makes Take return false and reading pauses.
    sink->room = 100;
    services.responder = [&](Connection& c, const ParsedRequest&) { c.ReceiveBody(sink, 300); };
    Open(PutHeaders(300));
    EXPECT_FALSE(stream->InputPaused());
    stream->Arrive(std::string(150, 'x'));
    EXPECT_TRUE(stream->InputPaused());
    // Draining the sink, then ResumeBody, lets reading go on; the next 150 bytes complete the
    // 300-byte body.
    sink->unread = 0;
    connection->ResumeBody();
    EXPECT_FALSE(stream->InputPaused());
    stream->Arrive(std::string(150, 'y'));
    EXPECT_EQ(sink->bytes.size(), 300u);
    EXPECT_EQ(sink->ended, 1);
}

TEST_F(ConnectionTest, ExpectContinueIsAnsweredFirstAndDoesNotEndTheAnswer) {
    auto sink = std::make_shared<RecordingSink>();
    services.responder = [&](Connection& c, const ParsedRequest&) { c.ReceiveBody(sink, 4); };
    Open(PutHeaders(4, "Expect: 100-continue\r\n"));
    ASSERT_EQ(stream->Sent().size(), 1u);
    // 100 Continue goes out when the body is accepted, before any body byte arrives.
    EXPECT_EQ(stream->Sent()[0].head, "HTTP/1.1 100 Continue\r\n\r\n");
    stream->Arrive("body");
    EXPECT_EQ(sink->ended, 1);
    connection->SendAnswer("HTTP/1.1 201 Created\r\n\r\n", 201);
    // Finishing the interim answer does not count as the end of the answer; waits rises only after
    // the 201 is written.
    stream->WriteRest();  // the interim answer
    EXPECT_EQ(services.waits, 0);
    stream->WriteRest();
    EXPECT_EQ(services.waits, 1);  // the connection waits for the next request
    EXPECT_EQ(services.answers.at(0).status, 201);
    EXPECT_EQ(stream->Output(), "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\n\r\n");
}

TEST_F(ConnectionTest, BodyCutShortIsAbandonedOnceWhateverEndsIt) {
    // Peer close, write error, end of input and a service-side Close each cut a 10-byte body after
    // 5 bytes; each must abandon the sink once and close once.
    const std::vector<std::function<void(ScriptedStream&)>> endings = {
        [](ScriptedStream& s) { s.PeerClose(); },
        [](ScriptedStream& s) { s.Fail(ECONNRESET); },
        [this](ScriptedStream&) { connection->OnInputEnded(); },
        [this](ScriptedStream&) { connection->Close(); },
    };
    for (std::size_t i = 0; i < endings.size(); ++i) {
        SCOPED_TRACE(i);
        // The fake is reset before the connection is rebuilt so the new connection starts against
        // fresh counts.
        services = FakeServices();
        connection = std::make_shared<Connection>(services, 3, "192.0.2.7");
        auto sink = std::make_shared<RecordingSink>();
        services.responder = [&](Connection& c, const ParsedRequest&) { c.ReceiveBody(sink, 10); };
        Open(PutHeaders(10) + "12345");
        endings[i](*stream);
        EXPECT_EQ(sink->bytes, "12345");
        EXPECT_EQ(sink->abandoned, 1);
        EXPECT_EQ(sink->ended, 0);
        ExpectClosedOnce();
    }
}

TEST_F(ConnectionTest, WholeBodyThenEndOfInputStillGetsItsAnswer) {
    auto sink = std::make_shared<RecordingSink>();
    services.responder = [&](Connection& c, const ParsedRequest&) { c.ReceiveBody(sink, 3); };
    // The whole 3-byte body came before input ended, so the sink is ended, not abandoned, and the
    // answer still goes out before the close.
    Open(PutHeaders(3) + "abc");
    connection->OnInputEnded();
    EXPECT_FALSE(connection->IsClosed());
    connection->SendAnswer("HTTP/1.1 201 Created\r\n\r\n", 201);
    stream->WriteRest();
    EXPECT_TRUE(connection->IsClosed());
    EXPECT_EQ(sink->abandoned, 0);
}

TEST_F(ConnectionTest, AnswerInsteadOfBodyDropsItAndReadsOn) {
    Connection* routed = nullptr;
    services.responder = [&](Connection& c, const ParsedRequest&) { routed = &c; };
    Open(PutHeaders(400000));
    stream->Arrive(std::string(300000, 'x'));
    // 300000 of 400000 declared bytes arrived with no sink taken, so reading is paused.
    EXPECT_TRUE(stream->InputPaused());
    ASSERT_NE(routed, nullptr);
    connection->SendAnswer("HTTP/1.1 413 Content Too Large\r\n\r\n", 413);
    // The rest is read and dropped while the answer goes.
    EXPECT_FALSE(stream->InputPaused());
    stream->Arrive(std::string(100000, 'x'));
    stream->WriteRest();
    EXPECT_EQ(stream->Output(), "HTTP/1.1 413 Content Too Large\r\n\r\n");
    // Dropped bytes never count as received body.
    EXPECT_EQ(connection->BodyBytesReceived(), 0u);
    // Read past whole, the body leaves the connection to the next request.
    EXPECT_FALSE(connection->IsClosed());
    // Once the declared length has been read past, the connection waits for another request
    // despite the 413.
    EXPECT_EQ(services.waits, 1);
}

TEST_F(ConnectionTest, HeadAnswerCarriesAddedHeaderLines) {
    services.responder = [&](Connection& c, const ParsedRequest&) {
        // The added line lands after the answer's own header lines, just before the empty line
        // that ends the head.
        c.AddHeadHeader("Upload-Offset: 12");
        c.SendAnswer("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", 404);
    };
    Open("HEAD /in/a.bin HTTP/1.1\r\n\r\n");
    EXPECT_EQ(stream->Sent().at(0).head,
              "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nUpload-Offset: 12\r\n\r\n");
}

}  // namespace
}  // namespace tarnbrook
