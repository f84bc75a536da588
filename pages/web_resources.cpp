#include "pages/web_resources.h"

#include "pages/http_headers.h"
#include "pages/icons/icon_images.h"
#include "pages/templates.h"
#include "platform/mime_types.h"

namespace tarnbrook {

namespace {

constexpr std::string_view kBuiltinStyleSheet =
    "table,textarea,body,input,select,div {font-size: 10pt}\r\n"
    "a:link  {color:blue;text-decoration: underline}\r\n"
    "a:hover {color:blue;text-decoration: none}\r\n"
    "a:visited {color:red;text-decoration: none}\r\n";

}  // namespace

std::string_view BuiltinStyleSheet() {
    return kBuiltinStyleSheet;
}

std::string BuildStyleAnswer(std::string_view styleSheet, std::string_view date) {
    std::string answer = BuildStyleHeaders(WireLength(styleSheet), date);
    answer.append(styleSheet);
    return answer;
}

std::string BuildIconAnswer(int n, std::string_view date) {
    if (n < 1 || n > kIconCount) return {};
    const auto image = IconImage(n);
    // A GIF name gives the image type from the fixed table, never from the
    // system's database, so an empty one serves.
    std::string answer = BuildFileHeaders("1.gif", image.size(), std::nullopt, MimeTypes{}, date);
    answer.append(reinterpret_cast<const char*>(image.data()), image.size());
    return answer;
}

}  // namespace tarnbrook
