/*
 * Wraps realpath, whose result is allocated by the call and freed here by the unique_ptr.
 */
#include "platform/real_path.h"

#include <cstdlib>
#include <memory>

namespace tarnbrook {

std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace tarnbrook
