// A connection that carries many requests: pipelined requests answered in
// order, each whole before the next; bodies read past; requests whose end is
// in doubt closing the connection after their answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/connection.h"
#include "tests/support/scripted_stream.h"

namespace tarnbrook {
namespace {

using testing::FakeServices;
using testing::ScriptedStream;

// Each request is answered with its target as the body, the way the
// service's builders write answers (they say "Connection: close").
std::string AnswerFor(const std::string& target) {
    return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
           std::to_string(target.size()) + "\r\n\r\n" + target;
}

struct Kept {
    FakeServices services;
    std::shared_ptr<Connection> connection = std::make_shared<Connection>(services, 1, "192.0.2.5");
    ScriptedStream* stream = nullptr;

    Kept() {
        services.responder = [](Connection& c, const ParsedRequest& request) {
            c.SendAnswer(AnswerFor(request.target), 200);
        };
        stream = &ScriptedStream::AttachTo(connection);
    }
    // Lets every answer go out, one send at a time, as the socket would.
    void Drain() {
        while (stream->PendingCount() > 0 && !stream->Ended()) stream->WriteRest();
    }
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const ParsedRequest& r : services.requests) targets.push_back(r.target);
        return targets;
    }
};

TEST(KeptConnectionTest, PipelinedRequestsInAnySplitAreAnsweredInOrderEachWholeFirst) {
    const std::string text =
        "GET /one HTTP/1.1\r\nHost: a\r\n\r\n"
        "POST /two HTTP/1.1\r\nHost: a\r\nContent-Length: 13\r\n\r\nGET /fake HTT"
        "HEAD /three HTTP/1.1\r\nHost: a\r\n\r\n"
        "GET /four HTTP/1.1\r\nConnection: close\r\n\r\n"
        "GET /never HTTP/1.1\r\n\r\n";
    for (std::size_t at = 0; at <= text.size(); ++at) {
        SCOPED_TRACE(at);
        Kept kept;
        kept.stream->Arrive(text.substr(0, at));
        // Only one answer is under way at a time.
        EXPECT_LE(kept.services.requests.size(), 1u);
        kept.stream->Arrive(text.substr(at));
        EXPECT_EQ(kept.services.requests.size(), 1u);
        kept.Drain();
        EXPECT_EQ(kept.Targets(), (std::vector<std::string>{"/one", "/two", "/three", "/four"}));
        const std::string& out = kept.stream->Output();
        // Kept answers carry no Connection header; the last one says close.
        const std::string expected =
            "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n/one"
            "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n/two"
            "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n"
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\n/four";
        EXPECT_EQ(out, expected);
        EXPECT_TRUE(kept.connection->IsClosed());
        ASSERT_EQ(kept.services.answers.size(), 4u);
        EXPECT_EQ(kept.services.answers[2].method, "HEAD");
        EXPECT_EQ(kept.services.closed.size(), 1u);
        EXPECT_EQ(kept.services.waits, 3);
    }
}

// The peer delays its acknowledgements: a kept connection's later answers
// (a header, then a short body) must not wait for them. A connection that
// answers once never pays for asking.
TEST(KeptConnectionTest, AKeptConnectionAsksForPromptSendsBeforeItsSecondAnswer) {
    Kept kept;
    kept.stream->Arrive("GET /one HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_FALSE(kept.stream->PromptSendsFrom());
    kept.Drain();
    ASSERT_EQ(kept.stream->Sent().size(), 1u);
    kept.stream->Arrive("GET /two HTTP/1.1\r\nHost: a\r\n\r\n");
    kept.Drain();
    EXPECT_EQ(kept.stream->PromptSendsFrom(), 1u);
    EXPECT_EQ(kept.Targets(), (std::vector<std::string>{"/one", "/two"}));

    Kept once;
    once.stream->Arrive("GET /one HTTP/1.1\r\nConnection: close\r\n\r\n");
    once.Drain();
    EXPECT_TRUE(once.connection->IsClosed());
    EXPECT_FALSE(once.stream->PromptSendsFrom());
}

TEST(KeptConnectionTest, AnUnusedBodyIsReadPastAsItArrivesBeforeTheNextRequest) {
    Kept kept;
    kept.stream->Arrive("GET /a HTTP/1.1\r\nContent-Length: 10\r\n\r\n01234");
    kept.Drain();
    // The answer has gone; the rest of the body is still to come.
    EXPECT_EQ(kept.services.requests.size(), 1u);
    EXPECT_FALSE(kept.connection->IsClosed());
    kept.stream->Arrive("56789GET /b HTTP/1.1\r\n\r\n");
    kept.Drain();
    EXPECT_EQ(kept.Targets(), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_FALSE(kept.connection->IsClosed());
}

TEST(KeptConnectionTest, ABodyTooLargeToReadPastClosesAfterTheAnswer) {
    Kept kept;
    kept.stream->Arrive(
        "PUT /a HTTP/1.1\r\nContent-Length: " + std::to_string(Connection::kDrainLimit + 100) +
        "\r\n\r\nGET /b HTTP/1.1\r\n\r\n");
    kept.Drain();
    EXPECT_EQ(kept.Targets(), std::vector<std::string>{"/a"});
    EXPECT_NE(kept.stream->Output().find("Connection: close\r\n"), std::string::npos);
    EXPECT_TRUE(kept.connection->IsClosed());
}

// A request whose end is in doubt is answered, then the connection closes:
// nothing after it is ever read as a request of its own.
TEST(KeptConnectionTest, RequestsWhoseEndIsInDoubtAreAnsweredOnceThenClosed) {
    const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n";
    const std::vector<std::string> cases = {
        "POST /a HTTP/1.1\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
        "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
        "GET /a HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
        "POST /a HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n",
        "POST /a HTTP/1.1\r\nContent-Length: 0, 5\r\n\r\n",
        "POST /a HTTP/1.1\r\nContent-Length: +5\r\n\r\n",
        "GET /a HTTP/1.1\nHost: a\n\n",
        "GET /a HTTP/1.1\r\nHost: a\nX: b\r\n\r\n",
        "GET /a HTTP/1.1\r\nX-Long: a\r\n b\r\n\r\n",
        "GET /a HTTP/1.1\r\nX-Long: a\r\n\tb\r\n\r\n",
        "GET /a HTTP/1.0\r\n\r\n",
        "GET /a HTTP/2.0\r\n\r\n",
        "GET /a HTTP/1.1\r\nConnection: keep-alive, close\r\n\r\n",
    };
    for (const std::string& request : cases) {
        SCOPED_TRACE(request);
        Kept kept;
        kept.stream->Arrive(request + smuggled);
        kept.Drain();
        EXPECT_EQ(kept.Targets(), std::vector<std::string>{"/a"});
        EXPECT_TRUE(kept.connection->IsClosed());
        EXPECT_EQ(kept.stream->Output().find("/smuggled"), std::string::npos);
        EXPECT_NE(kept.stream->Output().find("Connection: close\r\n"), std::string::npos);
    }
}

TEST(KeptConnectionTest, AnHttp10ClientKeepsTheConnectionOnlyWhenItAsks) {
    Kept kept;
    kept.stream->Arrive("GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\nGET /b HTTP/1.0\r\n\r\n");
    kept.Drain();
    EXPECT_EQ(kept.Targets(), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(kept.stream->Output(),
              "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\n/a"
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\n/b");
    EXPECT_TRUE(kept.connection->IsClosed());
}

TEST(KeptConnectionTest, RefusalsCloseAfterTheirAnswer) {
    for (const int status : {400, 431, 503}) {
        SCOPED_TRACE(status);
        Kept kept;
        kept.services.responder = [status](Connection& c, const ParsedRequest&) {
            c.SendAnswer("HTTP/1.1 " + std::to_string(status) + " No\r\nContent-Length: 0\r\n\r\n",
                         status);
        };
        kept.stream->Arrive("GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n");
        kept.Drain();
        EXPECT_EQ(kept.services.requests.size(), 1u);
        EXPECT_TRUE(kept.connection->IsClosed());
    }
}

TEST(KeptConnectionTest, RequestsSentBeforeTheClientsEndAreAnsweredThenItCloses) {
    Kept kept;
    kept.stream->Arrive("GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n");
    kept.stream->EndInput();
    kept.Drain();
    EXPECT_EQ(kept.Targets(), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_TRUE(kept.connection->IsClosed());
    // A request cut short by the end is never answered.
    Kept cut;
    cut.stream->Arrive("GET /a HTTP/1.1\r\n\r\nGET /b HTT");
    cut.stream->EndInput();
    cut.Drain();
    EXPECT_EQ(cut.Targets(), std::vector<std::string>{"/a"});
    EXPECT_TRUE(cut.connection->IsClosed());
}

TEST(KeptConnectionTest, AHandleNamesItsOwnRequestOnly) {
    Kept kept;
    ConnectionHandle first;
    kept.services.responder = [&](Connection& c, const ParsedRequest& request) {
        if (request.target == "/a") first = c.Handle();
        c.SendAnswer(AnswerFor(request.target), 200);
    };
    kept.stream->Arrive("GET /a HTTP/1.1\r\n\r\n");
    EXPECT_NE(first.Get(), nullptr);
    kept.Drain();
    // Answered: a late result of the first request finds nothing.
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_FALSE(kept.connection->IsClosed());
    // The header rule starts again with the next request's first byte.
    EXPECT_EQ(kept.services.begun, 0);
    kept.stream->Arrive("G");
    EXPECT_EQ(kept.services.begun, 1);
}

TEST(KeptConnectionTest, RequestsSentFarAheadWaitInTheSocket) {
    Kept kept;
    std::string ahead = "GET /a HTTP/1.1\r\n\r\n";
    while (ahead.size() < 2 * Connection::kPipelineLimit) ahead += "GET /more HTTP/1.1\r\n\r\n";
    kept.stream->Arrive(ahead);
    EXPECT_TRUE(kept.stream->InputPaused());
    // Answered one by one, they make room again.
    kept.Drain();
    EXPECT_FALSE(kept.stream->InputPaused());
    EXPECT_EQ(kept.services.answers.size(), kept.services.requests.size());
    EXPECT_EQ(kept.services.requests.back().target, "/more");
}

// Every request that came whole before the client's end is answered, however
// many wait behind the one being answered.
TEST(KeptConnectionTest, EveryRequestSentBeforeTheClientsEndIsAnswered) {
    Kept kept;
    kept.stream->Arrive("GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\nGET /c HTTP/1.1\r\n\r\n");
    kept.stream->EndInput();
    kept.Drain();
    EXPECT_EQ(kept.Targets(), (std::vector<std::string>{"/a", "/b", "/c"}));
    EXPECT_TRUE(kept.connection->IsClosed());
}

// A header block over the guard on a kept connection is refused with an
// access line of its own, as on a new connection.
TEST(KeptConnectionTest, ARefusedLaterRequestHasItsOwnAccessLine) {
    Kept kept;
    kept.stream->Arrive("GET /a HTTP/1.1\r\n\r\n");
    kept.Drain();
    kept.stream->Arrive(std::string(kRequestSizeLimit + 1, 'x'));
    kept.Drain();
    EXPECT_TRUE(kept.connection->IsClosed());
    ASSERT_EQ(kept.services.answers.size(), 2u);
    EXPECT_EQ(kept.services.answers[1].status, 431);
    const std::string out = kept.stream->Output();
    EXPECT_EQ(kept.services.answers[1].bytesSent, out.size() - out.find("HTTP/1.1 431 "));
}

}  // namespace
}  // namespace tarnbrook
