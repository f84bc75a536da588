/*
 * Exercises TlsContext, the server-side TLS settings each TlsConnection is built from, by shaking
 * hands over loopback with a test client. The fixture makes one context from a first issued pair.
 * Connect wires a new server TlsConnection, taken from ForNewConnections, to a test client
 * configured per case. Settle and Exchange then run the loop, pumping the client on each pass,
 * until both ends agree. The tests pin the accepted protocol versions, the TLS 1.2 ciphers, key
 * exchange groups, ALPN, session resumption, swapping in a new pair, refusal of a weak key and the
 * kernel TLS choice.
 */
#include "server/tls/tls_context.h"

#include "platform/event_loop.h"
#include "platform/kernel_tls.h"
#include "platform/tls_connection.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tls_test_peers.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;

class TlsContextTest : public ::testing::Test {
  protected:
    // One connection: the server's stream, the client, and what the stream reported.
    struct Side {
        std::unique_ptr<testing::TlsTestClient> client;
        std::unique_ptr<TlsConnection> conn;
        std::vector<std::string> log;  // "error" and "close"
        // Decrypted bytes are appended across reports, so a test compares everything received on
        // the connection so far.
        std::string arrived;

        // Both ends must report a finished handshake; one end done alone does not count as
        // accepted.
        bool Accepted() const { return client->HandshakeDone() && conn->HandshakeDone(); }
        // A refusal counts only once the client has failed and the server stream has closed, so
        // Settle waits for both.
        bool Refused() const { return client->Failed() && conn->Closed(); }
    };

    void SetUp() override {
        first_ = authority_.Issue({});
        second_ = authority_.Issue({});
        auto made = TlsContext::Make(PairOf(first_, "first"));
        ASSERT_TRUE(made.context) << made.problem;
        context_.emplace(std::move(*made.context));
    }

    // Writes the issued pair into the temp folder under name and loads it back as of now, the way
    // the server reads a pair from files.
    CertificatePair PairOf(const testing::IssuedPair& issued, std::string_view name) {
        const auto files = testing::WritePair(folder_, name, issued);
        CertificateLoad load = LoadCertificatePair(files.chain, files.key, std::time(nullptr));
        EXPECT_TRUE(load.pair) << load.problem;
        return std::move(*load.pair);
    }

    // A client that trusts only the test authority and checks the name
    // "localhost", so every accepted handshake proves the chain is whole.
    std::unique_ptr<Side> Connect(testing::TlsClientOptions options = {},
                                  const TlsContext* context = nullptr) {
        auto side = std::make_unique<Side>();
        Side& s = *side;
        testing::LoopbackPair ends = testing::ConnectOverLoopback();
        EXPECT_TRUE(ends.client.Valid() && ends.server.Valid());
        TlsConnection::Events events;
        // The events capture s by reference; Side lives on the heap behind the returned
        // unique_ptr, so the reference stays valid when the pointer is moved out.
        events.DataArrival = [&s](std::string_view bytes) { s.arrived.append(bytes); };
        events.Error = [&s](int) { s.log.push_back("error"); };
        events.Close = [&s] { s.log.push_back("close"); };
        // Without an explicit context the fixture's own is used; the kernel TLS test passes the
        // one it made.
        const TlsContext& use = context ? *context : *context_;
        s.conn = std::make_unique<TlsConnection>(loop_, std::move(ends.server),
                                                 use.ForNewConnections(), std::move(events));
        // Trust is set here over whatever the caller passed, so every test client trusts the test
        // authority.
        options.trust = authority_.Certificate();
        s.client = std::make_unique<testing::TlsTestClient>(std::move(ends.client), options);
        return side;
    }

    // The client is pumped before each check because it has no loop of its own; after 20 seconds
    // the wait gives up and returns false.
    bool RunUntil(Side& s, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            s.client->Pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop_.RunOnce(2);
        }
    }
    // Until the handshake has finished on both sides, or failed on both.
    bool Settle(Side& s) {
        return RunUntil(s, [&] { return s.Accepted() || s.Refused(); });
    }
    // A request and an answer, during which the client also takes the
    // session tickets that follow a TLS 1.3 handshake.
    bool Exchange(Side& s) {
        s.client->Write("ping");
        if (!RunUntil(s, [&] { return s.arrived == "ping"; })) return false;
        s.conn->Send("pong");
        return RunUntil(s, [&] { return s.client->Received() == "pong"; });
    }
    static bool Shows(const Side& s, const testing::IssuedPair& pair) {
        const X509* shown = SSL_get0_peer_certificate(s.client->Ssl());
        return shown != nullptr && X509_cmp(shown, pair.certificate.get()) == 0;
    }

    testing::TempFolder folder_;
    testing::TestAuthority authority_;
    testing::IssuedPair first_;
    testing::IssuedPair second_;
    std::optional<TlsContext> context_;
    EventLoop loop_;
};

TEST_F(TlsContextTest, TakesTls12And13AndRefusesOlderProtocols) {
    const struct {
        const char* name;
        int version;           // the only one the client offers; 0: all it knows
        const char* expected;  // empty: refused
    } cases[] = {
        {"TLS 1.3", TLS1_3_VERSION, "TLSv1.3"}, {"TLS 1.2", TLS1_2_VERSION, "TLSv1.2"},
        {"all the client knows", 0, "TLSv1.3"}, {"TLS 1.1", TLS1_1_VERSION, ""},
        {"TLS 1.0", TLS1_VERSION, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TlsClientOptions options;
        options.minVersion = options.maxVersion = c.version;
        // allowWeak lets the client offer TLS 1.1 or 1.0 at all, so any refusal seen comes from
        // the server.
        options.allowWeak = c.version != 0 && c.version < TLS1_2_VERSION;
        auto side = Connect(options);
        ASSERT_TRUE(Settle(*side));
        // An empty expected name marks a refusal: the server stream must report error, then close,
        // and keep a reason text.
        if (*c.expected == '\0') {
            EXPECT_TRUE(side->Refused());
            EXPECT_EQ(side->log, (std::vector<std::string>{"error", "close"}));
            EXPECT_FALSE(side->conn->FailureText().empty());
            continue;
        }
        ASSERT_TRUE(side->Accepted());
        EXPECT_EQ(side->client->ProtocolVersion(), c.expected);
        EXPECT_EQ(side->conn->ProtocolVersion(), c.expected);
        // The client checks the chain and the name, so an accepted handshake also shows that the
        // first pair was served whole.
        EXPECT_TRUE(Shows(*side, first_));
    }
}

TEST_F(TlsContextTest, Tls12TakesOnlyForwardSecretAeadCiphersInTheClientsOrder) {
    const struct {
        const char* offered;   // the client's list, in its order of preference
        const char* expected;  // empty: refused
    } cases[] = {
        {"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256"},
        {"ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-ECDSA-AES256-GCM-SHA384"},
        {"ECDHE-ECDSA-CHACHA20-POLY1305", "ECDHE-ECDSA-CHACHA20-POLY1305"},
        // The client's first choice wins, though the server's list puts AES first.
        {"ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256",
         "ECDHE-ECDSA-CHACHA20-POLY1305"},
        {"ECDHE-ECDSA-AES128-SHA", ""},     // CBC
        {"ECDHE-ECDSA-AES256-SHA384", ""},  // CBC
        {"AES128-GCM-SHA256", ""},          // no forward secrecy
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        testing::TlsClientOptions options;
        // The client is capped at TLS 1.2 because OpenSSL cipher strings like these set only the
        // suites of TLS 1.2 and below.
        options.maxVersion = TLS1_2_VERSION;
        options.ciphers = c.offered;
        // allowWeak keeps the client from dropping any of the offered suites itself.
        options.allowWeak = true;  // whatever is refused, the server refused it
        auto side = Connect(options);
        ASSERT_TRUE(Settle(*side));
        if (*c.expected == '\0') {
            EXPECT_TRUE(side->Refused());
            continue;
        }
        ASSERT_TRUE(side->Accepted());
        // The suite is read from the client's side, since the server only reports its version and
        // protocol here.
        EXPECT_STREQ(SSL_CIPHER_get_name(SSL_get_current_cipher(side->client->Ssl())), c.expected);
    }
}

TEST_F(TlsContextTest, KeyExchangeUsesTheGuidelinesGroups) {
    const struct {
        const char* offered;
        bool accepted;
    } cases[] = {
        {"X25519", true}, {"P-256", true}, {"P-384", true}, {"P-521", false}, {"ffdhe2048", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        testing::TlsClientOptions options;
        // TLS 1.3 is required so the single offered group decides the key exchange; P-521 and
        // ffdhe2048 must settle as refused.
        options.minVersion = TLS1_3_VERSION;
        options.groups = c.offered;
        auto side = Connect(options);
        ASSERT_TRUE(Settle(*side));
        EXPECT_EQ(side->Accepted(), c.accepted);
    }
}

TEST_F(TlsContextTest, AlpnChoosesHttp11AndLetsOtherClientsIn) {
    const struct {
        std::vector<std::string> offered;
        const char* expected;
    } cases[] = {
        {{"http/1.1"}, "http/1.1"},
        {{"h2", "http/1.1"}, "http/1.1"},
        {{"h2"}, ""},  // no protocol agreed, the connection goes on
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.offered));
        testing::TlsClientOptions options;
        options.alpn = c.offered;
        auto side = Connect(options);
        ASSERT_TRUE(Settle(*side));
        ASSERT_TRUE(side->Accepted());
        // Both ends must report the same protocol; an empty name means none was agreed.
        EXPECT_EQ(side->client->ApplicationProtocol(), c.expected);
        EXPECT_EQ(side->conn->ApplicationProtocol(), c.expected);
    }
}

TEST_F(TlsContextTest, SessionsResumeByTicketAndFromTheServersCache) {
    const struct {
        const char* name;
        int version;
        bool tickets;
    } cases[] = {
        {"TLS 1.3 ticket", TLS1_3_VERSION, true},
        {"TLS 1.2 ticket", TLS1_2_VERSION, true},
        {"TLS 1.2 session cache", TLS1_2_VERSION, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TlsClientOptions options;
        options.minVersion = options.maxVersion = c.version;
        // With tickets off, a TLS 1.2 resumption can only come from the server's session cache.
        options.tickets = c.tickets;
        auto first = Connect(options);
        ASSERT_TRUE(Settle(*first));
        ASSERT_TRUE(first->Accepted());
        // Exchange runs data both ways so that a TLS 1.3 ticket, sent after the handshake, reaches
        // the client before the session is taken.
        ASSERT_TRUE(Exchange(*first));
        // SSL_get1_session adds a reference to the session, which SSL_SESSION_free drops when the
        // holder leaves scope.
        std::unique_ptr<SSL_SESSION, void (*)(SSL_SESSION*)> session(
            SSL_get1_session(first->client->Ssl()), SSL_SESSION_free);
        ASSERT_TRUE(session && SSL_SESSION_is_resumable(session.get()));
        EXPECT_FALSE(SSL_session_reused(first->client->Ssl()));
        // A clean end on both sides, so that neither forgets the session.
        first->client->Shutdown();
        first->conn->Close();

        // The second client offers the saved session, and reuse on its side shows that the server
        // took it back.
        options.resume = session.get();
        auto second = Connect(options);
        ASSERT_TRUE(Settle(*second));
        ASSERT_TRUE(second->Accepted());
        EXPECT_TRUE(SSL_session_reused(second->client->Ssl()));
        EXPECT_TRUE(Exchange(*second));
    }
}

TEST_F(TlsContextTest, ANewPairServesNewConnectionsWhileOldOnesKeepTheirs) {
    auto before = Connect();
    ASSERT_TRUE(Settle(*before));
    ASSERT_TRUE(before->Accepted());
    ASSERT_TRUE(Exchange(*before));
    EXPECT_TRUE(Shows(*before, first_));
    std::unique_ptr<SSL_SESSION, void (*)(SSL_SESSION*)> session(
        SSL_get1_session(before->client->Ssl()), SSL_SESSION_free);

    // An empty string means the pair was taken; a refused pair returns its problem text, as the
    // weak-key test shows.
    EXPECT_EQ(context_->UsePair(PairOf(second_, "second")), "");

    auto after = Connect();
    ASSERT_TRUE(Settle(*after));
    ASSERT_TRUE(after->Accepted());
    EXPECT_TRUE(Shows(*after, second_));

    // The connection made before goes on as it began.
    before->client->Write("still here");
    // arrived still holds "ping" from the earlier Exchange, so the new bytes are checked joined to
    // it.
    ASSERT_TRUE(RunUntil(*before, [&] { return before->arrived == "pingstill here"; }));
    before->conn->Send("so am I");
    ASSERT_TRUE(RunUntil(*before, [&] { return before->client->Received() == "pongso am I"; }));
    EXPECT_TRUE(before->log.empty());

    // The new pair came with fresh ticket keys: an old session is not
    // resumed, the client simply shakes hands anew.
    testing::TlsClientOptions options;
    options.resume = session.get();
    auto resumed = Connect(options);
    ASSERT_TRUE(Settle(*resumed));
    ASSERT_TRUE(resumed->Accepted());
    EXPECT_FALSE(SSL_session_reused(resumed->client->Ssl()));
    EXPECT_TRUE(Shows(*resumed, second_));
}

TEST_F(TlsContextTest, APairOpenSslWillNotUseIsRefusedAndTheOldOneStays) {
    // A 1024-bit RSA key from the same authority, so only the key differs from the working pairs.
    const CertificatePair weak = PairOf(authority_.Issue({}, testing::KeyKind::Rsa1024), "weak");
    const std::string problem =
        "The certificate cannot be used for HTTPS: its key is too weak (RSA keys need at least "
        "2048 bits)";
    const TlsContextSetup made = TlsContext::Make(weak);
    EXPECT_FALSE(made.context);
    EXPECT_EQ(made.problem, problem);

    // UsePair reports the same text that Make gives, and the next handshake still shows the first
    // pair.
    EXPECT_EQ(context_->UsePair(weak), problem);
    auto side = Connect();
    ASSERT_TRUE(Settle(*side));
    ASSERT_TRUE(side->Accepted());
    EXPECT_TRUE(Shows(*side, first_));
}

TEST_F(TlsContextTest, KernelTlsOnlyWhenAllowedAndOffered) {
    // Whether the kernel offers TLS is read once, so the expectation holds on hosts with or
    // without it.
    const bool offered = KernelOffersTls();
    for (const auto kernelTls :
         {TlsContext::KernelTls::WhenAvailable, TlsContext::KernelTls::Off}) {
        const bool allowed = kernelTls == TlsContext::KernelTls::WhenAvailable;
        SCOPED_TRACE(allowed ? "allowed" : "off");
        auto made = TlsContext::Make(PairOf(first_, "kernel"), kernelTls);
        ASSERT_TRUE(made.context) << made.problem;
        auto side = Connect({}, &*made.context);
        ASSERT_TRUE(Settle(*side));
        ASSERT_TRUE(side->Accepted());
        // Kernel TLS must be in use exactly when the context allows it and the kernel offers it.
        EXPECT_EQ(side->conn->UsesKernelTls(), allowed && offered);
    }
}

}  // namespace
}  // namespace tarnbrook
