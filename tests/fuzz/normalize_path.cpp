// Whatever the target, the normalised path can neither climb out of the
// share nor name a host: no ".." or "." component, no zero byte, no leading
// "//". Dots inside names and backslashes are parts of names.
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
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path->find('/', start);
        const std::string_view component = std::string_view(*path).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        Require(component != ".." && component != ".", "a path holds no dot component", target);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    Require(path->find('\0') == std::string::npos, "a path holds no zero byte", target);
    // Sent back in a Location header or a listing link, "//name" would lead to
    // the host "name".
    Require(path->size() <= 2 || !path->starts_with("//"), "a path never begins with \"//\"",
            target);
    return 0;
}
