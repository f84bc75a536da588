// The 23 built-in 16x16 GIF89a file-type icons, generated at build time from
// the editable pictures in this folder.
#pragma once

#include <cstdint>
#include <span>

namespace tarnbrook {

// The GIF bytes of icon n (1..23); empty for other numbers.
std::span<const std::uint8_t> IconImage(int n);

}  // namespace tarnbrook
