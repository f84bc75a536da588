// What part of a file a download answers with.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "pages/http_headers.h"
#include "server/request_text.h"

namespace tarnbrook {

struct WholeFile {};
struct UnsatisfiableRange {};
using FilePart = std::variant<WholeFile, ByteSpan, UnsatisfiableRange>;

// No range, or one from 0 that covers the whole file: the whole file.
// A first byte at or past the end: unsatisfiable. Otherwise the span, its end
// clipped to the file.
FilePart PlanFilePart(std::uint64_t fileSize, const std::optional<RangeRequest>& range);

}  // namespace tarnbrook
