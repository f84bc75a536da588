// A path with every link resolved.
#pragma once

#include <string>

namespace tarnbrook {

// The absolute path with every link, "." and ".." resolved; "" when nothing
// is there (or it cannot be resolved).
std::string RealPath(const std::string& path);

}  // namespace tarnbrook
