#include "platform/result.h"

#include <cstring>

namespace tarnbrook {
namespace {

// strerror_r comes in two shapes (XSI returns a status, GNU the text); both
// keep Text() safe on worker threads, where strerror is not.
[[maybe_unused]] const char* MessageOf(int status, const char* buffer) {
    return status == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* MessageOf(const char* message, const char*) {
    return message;
}

bool SameCall(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

}  // namespace

std::string SystemError::Text() const {
    std::string text(call ? call : "");
    if (!text.empty()) text += ": ";
    char buffer[256] = {};
    text += MessageOf(::strerror_r(code, buffer, sizeof buffer), buffer);
    return text;
}

bool SystemError::operator==(const SystemError& other) const {
    return code == other.code && SameCall(call, other.call);
}

}  // namespace tarnbrook
