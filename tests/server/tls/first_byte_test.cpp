#include "server/tls/first_byte.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnbrook {
namespace {

TEST(ClassifyOpeningTest, TheFirstByteTellsTlsFromPlainHttp) {
    const struct {
        std::string peeked;
        Opening expected;
    } cases[] = {
        {"", Opening::NothingYet},
        {"\x16", Opening::TlsHandshake},                                  // the byte alone
        {std::string("\x16\x03\x01\x02\x00", 5), Opening::TlsHandshake},  // a ClientHello's record
        {"G", Opening::PlainHttp},
        {"GET / HTTP/1.1\r\n", Opening::PlainHttp},
        {"OPTIONS * HTTP/1.1\r\n", Opening::PlainHttp},
        {"\r\nGET / HTTP/1.1\r\n", Opening::PlainHttp},  // a stray line end before the request
        {std::string("\x17\x03\x03", 3), Opening::PlainHttp},  // TLS data without a handshake
        {std::string("\x80\x2e\x01", 3), Opening::PlainHttp},  // the old SSL 2 hello is not served
        {std::string(1, '\0'), Opening::PlainHttp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.peeked));
        EXPECT_EQ(ClassifyOpening(c.peeked), c.expected);
    }
}

}  // namespace
}  // namespace tarnbrook
