// Shared by the fuzz targets: a broken invariant ends the run like a crash, so
// libFuzzer reports it and keeps the input that broke it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tarnbrook::fuzz {

inline void Require(bool holds, const char* invariant, std::string_view detail = {}) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    if (!detail.empty()) {
        std::fprintf(stderr, "  with: \"");
        for (const char c : detail) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
                std::fputc(c, stderr);
            } else {
                std::fprintf(stderr, "\\x%02x", byte);
            }
        }
        std::fprintf(stderr, "\"\n");
    }
    std::abort();
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tarnbrook::fuzz
