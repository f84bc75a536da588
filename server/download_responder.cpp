// Downloads: the file is opened once for the request, its headers go at
// once, and the connection sends every chunk from that same descriptor, so
// renaming or replacing the file meanwhile never splices another file in.
#include <fcntl.h>
#include <sys/stat.h>

#include "pages/http_headers.h"
#include "server/byte_range.h"
#include "server/responders.h"

namespace tarnbrook {

void Responders::File(Connection& connection, const std::string& local,
                      const std::optional<RangeRequest>& range) {
    UniqueFd file(::open(local.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // A file that cannot be opened is not served.
    if (!file) {
        NotFound(connection);
        return;
    }
    OpenedFile(connection, std::move(file), local, range);
}

void Responders::OpenedFile(Connection& connection, UniqueFd file, const std::string& name,
                            const std::optional<RangeRequest>& range) {
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        NotFound(connection);
        return;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == 0) {
        Prepared(connection, pages_->EmptyAnswer, 200);
        return;
    }
    const FilePart part = PlanFilePart(size, range);
    if (std::holds_alternative<UnsatisfiableRange>(part)) {
        connection.SendAnswer(BuildRangeNotSatisfiable(size, FormatHttpDate()), 416);
        return;
    }
    const std::optional<ByteSpan> span = std::holds_alternative<ByteSpan>(part)
                                             ? std::optional(std::get<ByteSpan>(part))
                                             : std::nullopt;
    std::string headers = BuildFileHeaders(name, size, span, parts_.mimeTypes, FormatHttpDate());
    connection.StartDownload(std::make_shared<const UniqueFd>(std::move(file)), std::move(headers),
                             span ? span->first : 0, span ? span->Length() : size, span ? 206 : 200,
                             pace_);
    connection.SetRemark("Downloading " + name);
}

}  // namespace tarnbrook
