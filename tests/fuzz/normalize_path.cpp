// Whatever the target, the normalised path can neither climb out of the
// share nor name a host: no "..", no zero byte, no backslash, no leading "//".
#include <cstdint>
#include <string>
#include <string_view>

#include "server/request_text.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tarnbrook::fuzz::Require;
    const std::string_view target = tarnbrook::fuzz::AsText(data, size);
    const auto path = tarnbrook::NormalizeRequestPath(target);
    if (!path) return 0;
    Require(path->find("..") == std::string::npos, "a path holds no \"..\"", target);
    Require(path->find('\0') == std::string::npos, "a path holds no zero byte", target);
    Require(path->find('\\') == std::string::npos, "a path holds no backslash", target);
    // Sent back in a Location header or a listing link, "//name" would lead to
    // the host "name".
    Require(path->size() <= 2 || !path->starts_with("//"), "a path never begins with \"//\"",
            target);
    return 0;
}
