// Texts between the logic (UTF-8 std::string) and the widgets (QString).
#pragma once

#include <QString>

#include <string_view>

namespace tarnbrook {

inline QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tarnbrook
