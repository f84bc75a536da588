/*
 * Defines IconImage so that every icon number yields an empty span.
 */
#include "pages/icons/icon_images.h"

namespace tarnbrook {

std::span<const std::uint8_t> IconImage(int) { return {}; }

}  // namespace tarnbrook
