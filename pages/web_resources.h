// The style sheet and the 23 file-type icons served from memory.
#pragma once

#include <string>
#include <string_view>

namespace tarnbrook {

// The built-in style sheet (used when the owner has no web.css).
std::string_view BuiltinStyleSheet();

// Complete answer for /web.css with the given style sheet text.
std::string BuildStyleAnswer(std::string_view styleSheet, std::string_view date);

// Complete answer for icon n (1..23): a GIF file header block and the image
// of IconImage(n) (pages/icons/icon_images.h).
std::string BuildIconAnswer(int n, std::string_view date);

}  // namespace tarnbrook
