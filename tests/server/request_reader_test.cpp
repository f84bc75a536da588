/*
 * Checks that RequestReader, which takes a request in pieces through Add, reaches the same verdict
 * that AssessRequest gives for the whole text received so far, however the bytes are split.
 * ReadCheckingEachStep feeds the pieces and compares the two after each one. ExpectSameAsWholeText
 * then compares the final verdict and the kept header block. The tests drive these helpers over
 * sample requests, over the plain and upload size guards, and over the reader's behaviour once it
 * has decided. Padded builds requests of an exact length, so that each guard can be hit exactly
 * and one byte past it.
 */
#include "server/request_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "server/request_text.h"

namespace tarnbrook {
namespace {

// Feeds the text in pieces of the given lengths (the last piece takes the
// rest) and checks after each one that the reader stands where the whole-text
// function says the bytes so far stand. Returns the reader's last progress.
RequestProgress ReadCheckingEachStep(RequestReader& reader, std::string_view text,
                                     const std::vector<std::size_t>& pieces, bool checkEachStep) {
    std::size_t given = 0;
    RequestProgress progress = RequestProgress::NeedMore;
    // The `i == 0` term gives an empty text one Add call, so the reader is always asked at least
    // once.
    for (std::size_t i = 0; given < text.size() || i == 0; ++i) {
        // Piece lengths beyond the list fall back to the rest of the text. substr clamps a piece
        // that runs past the end.
        const std::size_t piece = i < pieces.size() ? pieces[i] : text.size() - given;
        progress = reader.Add(text.substr(given, piece));
        // min keeps `given` from passing the text size when a listed piece is longer than what is
        // left, so the loop test and the final comparison stay right.
        given += std::min(piece, text.size() - given);
        // When the caller asks for no check at each step, only the state after the last byte is
        // compared.
        if (checkEachStep || given == text.size()) {
            const RequestProgress whole = AssessRequest(text.substr(0, given));
            // Both sides still saying NeedMore is agreement that needs no check. Once either side
            // decides, the two must match, and feeding stops, because a decided reader ignores
            // further bytes.
            if (progress != RequestProgress::NeedMore || whole != RequestProgress::NeedMore) {
                EXPECT_EQ(progress, whole) << "after " << given << " bytes";
                break;
            }
        }
    }
    return progress;
}

// The reader's decision and header block against the whole-text function.
void ExpectSameAsWholeText(std::string_view text, const std::vector<std::size_t>& pieces,
                           bool checkEachStep) {
    RequestReader reader;
    const RequestProgress progress = ReadCheckingEachStep(reader, text, pieces, checkEachStep);
    std::size_t headerEnd = 0;
    const RequestProgress whole = AssessRequest(text, &headerEnd);
    // ASSERT stops here on a mismatch, so the header block is never compared under a differing
    // verdict.
    ASSERT_EQ(progress, whole);
    // Progress() must report the same verdict that the last Add returned.
    EXPECT_EQ(reader.Progress(), whole);
    // A header block exists only once the request is Complete. headerEnd marks where the block
    // ends, so a body after the blank line must stay out of it.
    if (whole == RequestProgress::Complete) {
        EXPECT_EQ(reader.HeaderBlock(), text.substr(0, headerEnd));
    }
}

// start, one long header line of filler, then end: size bytes in all.
std::string Padded(std::string_view start, std::size_t size, std::string_view end = {}) {
    // Precondition: start and end together must not be longer than size. The 'x' filler makes up
    // the rest as one long header line.
    std::string text(start);
    text.append(size - start.size() - end.size(), 'x');
    text += end;
    return text;
}

// The samples mix CRLF, bare LF and mixed line ends, texts with no end or only CRs, bodies after
// the block, and the empty text. They add padded texts at and one past the plain guard, a POST to
// the upload path in other letter cases, and a near miss of that path.
std::vector<std::string> SampleRequests() {
    return {
        "GET / HTTP/1.1\r\nHost: example\r\n\r\n",
        "GET /hand/typed HTTP/1.0\n\n",
        "GET /mixed HTTP/1.1\r\nHost: h\n\r\n",
        "GET /mixed2 HTTP/1.1\r\nHost: h\r\n\n",
        "\n\n",
        "\r\n\r\n",
        "GET /no-end HTTP/1.1\r\nHost: h\r\n\r",
        "GET /no-end HTTP/1.1\r\n",
        "GET /cr-only HTTP/1.1\r\r\r\r",
        "GET /x HTTP/1.1\r\nRange: bytes=5-\r\n\r\nbody after the block\r\n\r\n",
        "POST /upload2.htm HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
        "",
        Padded("GET /long HTTP/1.1\r\n", kRequestSizeLimit, "\r\n\r\n"),
        Padded("GET /long HTTP/1.1\r\n", kRequestSizeLimit + 1, "\r\n\r\n"),
        Padded("GET /long HTTP/1.1\r\n", kRequestSizeLimit + 1, "\n\n"),
        Padded("GET /long HTTP/1.1\r\n", kRequestSizeLimit + 1),
        Padded("post /UPLOAD2.htm HTTP/1.1\r\n", 100000, "\r\n\r\n"),
        Padded("post /upload2.htx HTTP/1.1\r\n", 100000, "\r\n\r\n"),
    };
}

// Each sample is fed whole, byte by byte, and in 40 random splits. The fixed seed makes a failing
// split repeat on every run.
TEST(RequestReaderTest, AnySplitAgreesWithTheWholeText) {
    std::mt19937 random(20260315);
    for (const std::string& text : SampleRequests()) {
        SCOPED_TRACE(::testing::Message()
                     << "request of " << text.size() << " bytes: " << text.substr(0, 40));
        // For big texts the byte-by-byte run checks only the end, since checking after each byte
        // would reassess the whole prefix thousands of times.
        const bool small = text.size() < 2000;
        ExpectSameAsWholeText(text, {}, true);
        ExpectSameAsWholeText(text, std::vector<std::size_t>(text.size(), 1), small);
        for (int round = 0; round < 40; ++round) {
            std::vector<std::size_t> pieces;
            // Lengths run from zero up to a quarter of the text plus three, so empty pieces are
            // fed too.
            std::uniform_int_distribution<std::size_t> length(0, text.size() / 4 + 3);
            // Pieces are drawn until they cover the text. The last one may run past the end, which
            // ReadCheckingEachStep clamps.
            for (std::size_t sum = 0; sum < text.size(); sum += pieces.back()) {
                pieces.push_back(length(random));
            }
            ExpectSameAsWholeText(text, pieces, true);
        }
    }
}

// Each case is checked four ways: AssessRequest on the whole text, one Add of everything, one Add
// per byte, and random pieces of 1 to 5000 bytes. All four must give the expected verdict.
TEST(RequestReaderTest, SizeGuardsHoldWhateverTheSplit) {
    constexpr std::size_t kPlain = kRequestSizeLimit;
    constexpr std::size_t kUpload = kUploadRequestSizeLimit;
    struct Case {
        std::string name;
        std::string text;
        RequestProgress expected;
    };
    // A text exactly at a guard without its blank line still needs more, and one byte past the
    // guard is too long even if the blank line ends there. The larger upload guard applies only
    // when the text begins "POST /upload2.htm", in any letter case. Changing the method, the last
    // letter or the blank keeps the plain guard.
    const std::vector<Case> cases = {
        {"plain at the guard", Padded("GET /a HTTP/1.1\r\n", kPlain), RequestProgress::NeedMore},
        {"plain one past", Padded("GET /a HTTP/1.1\r\n", kPlain + 1), RequestProgress::TooLong},
        {"plain block ending at the guard", Padded("GET /a HTTP/1.1\r\n", kPlain, "\r\n\r\n"),
         RequestProgress::Complete},
        {"plain block ending one past", Padded("GET /a HTTP/1.1\r\n", kPlain + 1, "\r\n\r\n"),
         RequestProgress::TooLong},
        {"upload, lower case", Padded("post /upload2.htm HTTP/1.1\r\n", kUpload),
         RequestProgress::NeedMore},
        {"upload, upper case", Padded("POST /UPLOAD2.HTM HTTP/1.1\r\n", kUpload),
         RequestProgress::NeedMore},
        {"upload, mixed case, one past", Padded("PoSt /UpLoad2.hTm HTTP/1.1\r\n", kUpload + 1),
         RequestProgress::TooLong},
        {"upload block ending at its guard", Padded("POST /upload2.htm?x\r\n", kUpload, "\n\n"),
         RequestProgress::Complete},
        {"upload block ending one past", Padded("POST /upload2.htm?x\r\n", kUpload + 1, "\n\n"),
         RequestProgress::TooLong},
        {"upload block well past the plain guard",
         Padded("post /upload2.htm HTTP/1.1\r\n", 3 * kPlain, "\r\n\r\n"),
         RequestProgress::Complete},
        {"prefix that differs in its last letter", Padded("post /upload2.htx\r\n", kPlain + 1),
         RequestProgress::TooLong},
        {"another method", Padded("GET /upload2.htm HTTP/1.1\r\n", kPlain + 1),
         RequestProgress::TooLong},
        {"prefix without its blank", Padded("post/upload2.htm HTTP/1.1\r\n", kPlain + 1),
         RequestProgress::TooLong},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This first confirms that the whole-text function gives the expected verdict, so a later
        // mismatch lies with the reader.
        ASSERT_EQ(AssessRequest(c.text), c.expected);

        RequestReader whole;
        EXPECT_EQ(whole.Add(c.text), c.expected);

        RequestReader byByte;
        RequestProgress progress = RequestProgress::NeedMore;
        // Each one-byte view points at the loop variable, which changes on the next pass, so the
        // view is good only for this one call.
        for (const char byte : c.text) progress = byByte.Add(std::string_view(&byte, 1));
        EXPECT_EQ(progress, c.expected);

        RequestReader split;
        std::uniform_int_distribution<std::size_t> length(1, 5000);
        // given may pass the text size when the last piece runs past the end; substr clamps that
        // piece, and the loop then stops.
        for (std::size_t given = 0; given < c.text.size();) {
            const std::size_t piece = length(random);
            progress = split.Add(std::string_view(c.text).substr(given, piece));
            given += piece;
        }
        EXPECT_EQ(progress, c.expected);

        // What the reader keeps is bounded by the guard, not by what arrives.
        EXPECT_LE(whole.Size(), kUpload + 1);
        EXPECT_LE(byByte.Size(), kUpload + 1);
    }
}

// Once Complete, the reader ignores further bytes, even a blank line that would end a second
// request, and its header block stays the first one. Release frees the buffer, after which Size is
// 0 and HeaderBlock is empty.
TEST(RequestReaderTest, TakesNothingOnceDecidedAndReleasesItsMemory) {
    RequestReader reader;
    // The first Add already holds one full block plus the start of a second request. Only the
    // first block is kept as the header block.
    ASSERT_EQ(reader.Add("GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n"), RequestProgress::Complete);
    EXPECT_EQ(reader.HeaderBlock(), "GET /a HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reader.Add("\r\n"), RequestProgress::Complete);
    EXPECT_EQ(reader.HeaderBlock(), "GET /a HTTP/1.1\r\n\r\n");
    reader.Release();
    EXPECT_EQ(reader.Size(), 0u);
    EXPECT_EQ(reader.HeaderBlock(), "");

    // A reader that has said TooLong stays TooLong in the same way.
    RequestReader over;
    ASSERT_EQ(over.Add(Padded("GET / HTTP/1.1\r\n", kRequestSizeLimit + 1)),
              RequestProgress::TooLong);
    // An empty line after the guard changes nothing.
    EXPECT_EQ(over.Add("\r\n\r\n"), RequestProgress::TooLong);
}

}  // namespace
}  // namespace tarnbrook
