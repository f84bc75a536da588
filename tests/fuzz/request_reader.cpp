// A request arrives in pieces, as a connection delivers it. The reader must
// decide the same whatever the pieces, and a routed path must map inside the
// shared folder.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "server/request_text.h"
#include "server/route_plan.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace tarnbrook;
using fuzz::Require;

// The server maps a request by appending rel to the shared folder.
constexpr std::string_view kShare = "/srv/share/";

std::uint64_t Fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

struct Reading {
    RequestProgress progress = RequestProgress::NeedMore;
    std::size_t received = 0;  // bytes taken when the reader stopped
    std::size_t headerEnd = 0;
};

// The piece lengths come from a hash of the bytes, so that seeds stay plain
// requests and every mutation also tries another split.
Reading ReadInPieces(std::string_view bytes) {
    std::minstd_rand pick(static_cast<std::uint32_t>(Fnv1a(bytes)));
    const bool whole = pick() % 4 == 0;
    const std::size_t longest = std::max<std::size_t>(64, bytes.size() / 8);
    Reading reading;
    while (reading.received < bytes.size()) {
        const std::size_t piece = whole ? bytes.size() : 1 + pick() % longest;
        reading.received = std::min(bytes.size(), reading.received + piece);
        reading.progress = AssessRequest(bytes.substr(0, reading.received), &reading.headerEnd);
        if (reading.progress != RequestProgress::NeedMore) break;
    }
    return reading;
}

bool InsideShare(std::string_view rel) {
    const std::string local =
        std::filesystem::path(std::string(kShare) + std::string(rel)).lexically_normal().string();
    return local == kShare.substr(0, kShare.size() - 1) || local.starts_with(kShare);
}

void CheckRouting(std::string_view block) {
    const ParsedRequest request = ParseRequest(block);
    switch (request.outcome) {
        case ParsedRequest::Outcome::Refused: {
            const std::string host = ExtractHost(block);
            Require(host == "127.0.0.1" || host == "127.0.0.1:80",
                    "only a request to the loopback host is refused", host);
            return;
        }
        case ParsedRequest::Outcome::NotFound:
            return;
        case ParsedRequest::Outcome::Route:
            break;
    }
    const std::string& path = request.path;
    Require(path.find('\0') == std::string::npos, "a routed path holds no zero byte", path);
    // ".." may be part of a name ("a..b"), never a whole component.
    Require(("/" + path + "/").find("/../") == std::string::npos,
            "a routed path holds no \"..\" component", path);
    const RoutePlan plan = PlanRoute(path);
    if (plan.kind == RoutePlan::Kind::Icon) {
        Require(plan.icon >= 1 && plan.icon <= 23, "an icon number lies in 1..23", path);
    }
    if (plan.kind == RoutePlan::Kind::Local) {
        Require(InsideShare(plan.rel), "the mapped local path lies inside the share", plan.rel);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::AsText(data, size);
    const Reading reading = ReadInPieces(bytes);

    // Whatever the pieces, the bytes read in one go give the same decision.
    std::size_t wholeEnd = 0;
    const RequestProgress whole = AssessRequest(bytes, &wholeEnd);
    Require(whole == reading.progress, "the decision does not depend on the pieces", bytes);
    if (reading.progress != RequestProgress::Complete) return 0;

    Require(wholeEnd == reading.headerEnd, "the header end does not depend on the pieces", bytes);
    const std::size_t end = reading.headerEnd;
    Require(end >= 2 && end <= reading.received, "the header end lies within the bytes", bytes);
    const std::string_view block = bytes.substr(0, end);
    Require(block.ends_with("\n\n") || block.ends_with("\n\r\n"),
            "the header block ends with an empty line", block);
    CheckRouting(block);
    return 0;
}
