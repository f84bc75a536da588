// The 23 built-in 16x16 GIF89a file-type icons: the GIF files in this folder
// (made from the editable pictures by scripts/make_icons.sh), compiled in.
#pragma once

#include <cstdint>
#include <span>

namespace tarnbrook {

// The GIF bytes of icon n (1..23); empty for other numbers.
std::span<const std::uint8_t> IconImage(int n);

}  // namespace tarnbrook
