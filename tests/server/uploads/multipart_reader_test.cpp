/*
 * Tests MultipartReader, a push parser that takes a form body in any number of pieces through
 * Feed. It reports each part to an Events sink as begin, data and end, and each Feed returns
 * NeedMore, Done or Malformed. The sample body mixes a preamble, quoted and escaped file names, a
 * lookalike delimiter inside data, blanks after a delimiter, lower-case header names, binary bytes
 * and an epilogue. MultipartBoundary, tested last, takes the boundary out of a Content-Type value.
 */
#include "server/uploads/multipart_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnbrook {
namespace {

// Writes the events down: "begin name|file", the data joined, "end".
class Recorder : public MultipartReader::Events {
  public:
    // Each begin pushes an empty entry that PartData appends to, so data split over many calls
    // still ends up as one entry per part.
    void PartBegins(const MultipartPart& part) override {
        log.push_back("begin " + part.name + "|" + part.fileName.value_or("<none>"));
        log.push_back("");
    }
    void PartData(std::string_view bytes) override { log.back() += bytes; }
    void PartEnds() override { log.push_back("end"); }
    std::vector<std::string> log;
};

const std::string kBoundary = "----WebKitFormBoundaryx7Yz";

// The second part's data holds a line of dashes that is not the boundary. The third delimiter has
// two trailing blanks, and its header is lower-case with unquoted values.
std::string Body(const std::string& boundary = kBoundary) {
    return "preamble to ignore\r\n"
           "--" +
           boundary +
           "\r\n"
           "Content-Disposition: form-data; name=\"note\"\r\n"
           "\r\n"
           "hello\r\n"
           "--" +
           boundary +
           "\r\n"
           "Content-Disposition: form-data; name=\"files\"; filename=\"a \\\"q\\\".txt\"\r\n"
           "Content-Type: text/plain\r\n"
           "\r\n"
           "line one\r\n--not the boundary\r\n\r\n-" +
           "\r\n"
           "--" +
           boundary +
           "  \r\n"
           "content-disposition: form-data; filename=photo.jpg; name=files\r\n"
           "\r\n" +
           std::string("\x00\xff binary\r\n", 11) + "--" + boundary +
           "--\r\n"
           "epilogue";
}

// The line end before each delimiter belongs to the delimiter, so no part's data ends with it; the
// binary part keeps its NUL byte, 9 bytes in all.
const std::vector<std::string> kExpected = {
    "begin note|<none>",
    "hello",
    "end",
    "begin files|a \"q\".txt",
    "line one\r\n--not the boundary\r\n\r\n-",
    "end",
    "begin files|photo.jpg",
    std::string("\x00\xff binary", 9),
    "end",
};

TEST(MultipartReaderTest, ReadsPartsHoweverTheBodyIsCut) {
    const std::string body = Body();
    // Feeds the body in equal pieces of every size from one byte to the whole, checking only the
    // status of the last Feed.
    for (std::size_t piece = 1; piece <= body.size(); ++piece) {
        MultipartReader reader(kBoundary);
        Recorder recorder;
        MultipartReader::Status status = MultipartReader::Status::NeedMore;
        for (std::size_t at = 0; at < body.size(); at += piece) {
            status = reader.Feed(std::string_view(body).substr(at, piece), recorder);
        }
        ASSERT_EQ(status, MultipartReader::Status::Done) << "pieces of " << piece;
        ASSERT_EQ(recorder.log, kExpected) << "pieces of " << piece;
    }
    // Two pieces, cut anywhere.
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        MultipartReader reader(kBoundary);
        Recorder recorder;
        // This Feed's status is ignored; a cut at 0 makes the first piece empty, and a cut at the
        // end makes the second piece empty.
        reader.Feed(std::string_view(body).substr(0, cut), recorder);
        EXPECT_EQ(reader.Feed(std::string_view(body).substr(cut), recorder),
                  MultipartReader::Status::Done);
        ASSERT_EQ(recorder.log, kExpected) << "cut at " << cut;
    }
}

TEST(MultipartReaderTest, BodiesThatAreNotFormsAreMalformedOrUnfinished) {
    struct Case {
        std::string what;
        std::string body;
        MultipartReader::Status status;
    };
    const std::string b = "--" + kBoundary;
    // A body without a delimiter, or one cut short, leaves the reader waiting rather than failing;
    // a closing delimiter first means a form with no parts, done at once.
    const std::vector<Case> cases = {
        {"no delimiter at all", "just text", MultipartReader::Status::NeedMore},
        {"body cut before the last delimiter",
         b + "\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\ndata",
         MultipartReader::Status::NeedMore},
        {"garbage after a delimiter", b + "xx\r\n", MultipartReader::Status::Malformed},
        {"endless part headers", b + "\r\n" + std::string(9000, 'h'),
         MultipartReader::Status::Malformed},
        {"the first delimiter opens the body", b + "--", MultipartReader::Status::Done},
    };
    for (const auto& c : cases) {
        MultipartReader reader(kBoundary);
        Recorder recorder;
        EXPECT_EQ(reader.Feed(c.body, recorder), c.status) << c.what;
    }
}

TEST(MultipartReaderTest, WindowsPathsKeepTheirBackslashes) {
    // Older browsers send the whole path, its backslashes unescaped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\Users\\me\\a.txt", "C:\\Users\\me\\a.txt"},
        {"say \\\"hi\\\".txt", "say \"hi\".txt"},
    };
    // A backslash not followed by a quote stays as it is, while backslash-quote still turns into a
    // quote.
    for (const auto& [given, expected] : cases) {
        const std::string body = "--" + kBoundary +
                                 "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" +
                                 given + "\"\r\n\r\nx\r\n--" + kBoundary + "--";
        MultipartReader reader(kBoundary);
        Recorder recorder;
        EXPECT_EQ(reader.Feed(body, recorder), MultipartReader::Status::Done) << given;
        ASSERT_FALSE(recorder.log.empty());
        EXPECT_EQ(recorder.log[0], "begin f|" + expected) << given;
    }
}

TEST(MultipartReaderTest, BoundaryComesFromTheContentType) {
    struct Case {
        std::string contentType;
        std::optional<std::string> boundary;
    };
    // Type and parameter names match whatever their case, with or without a blank after the
    // semicolon. A quoted boundary may hold blanks and colons but may not end in one. 71
    // characters is one more than the 70 that RFC 2046 allows.
    const std::vector<Case> cases = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"Multipart/Form-Data;boundary=\"a b:c\"", "a b:c"},
        {"multipart/form-data; charset=utf-8; boundary=xyz; x=1", "xyz"},
        {"multipart/form-data", std::nullopt},
        {"multipart/mixed; boundary=abc", std::nullopt},
        {"text/plain; boundary=abc", std::nullopt},
        {"multipart/form-data; boundary=", std::nullopt},
        {"multipart/form-data; boundary=\"ends with blank \"", std::nullopt},
        {"multipart/form-data; boundary=" + std::string(71, 'x'), std::nullopt},
        {"multipart/form-data; boundary=bad\"quote", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MultipartBoundary(c.contentType), c.boundary) << c.contentType;
    }
}

}  // namespace
}  // namespace tarnbrook
