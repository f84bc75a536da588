// Downloads: the file is opened once for the request, its headers go at
// once, and the connection sends every chunk from that same descriptor, so
// renaming or replacing the file meanwhile never splices another file in.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "pages/http_headers.h"
#include "server/http/byte_range.h"
#include "server/http/conditional_request.h"
#include "server/responders.h"
#include "server/share/listing_cache.h"

namespace tarnbrook {

void Responders::File(Connection& connection, const std::string& local,
                      const FileRequest& request) {
    UniqueFd file(::open(local.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // A file that cannot be opened is not served.
    if (!file) {
        NotFound(connection);
        return;
    }
    OpenedFile(connection, std::move(file), local, request);
}

void Responders::OpenedFile(Connection& connection, UniqueFd file, const std::string& name,
                            const FileRequest& request) {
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
    // The validators describe the version this descriptor reads: every byte
    // sent comes from it.
    FileHeaderOptions options;
    options.modern = parts_.settings.Style == PageStyle::Modern;
    options.saveAs = request.saveAs;
    std::optional<RangeRequest> range = request.range;
    const std::string now = FormatHttpDate();
    if (request.validators) {
        const std::time_t nowSeconds = std::time(nullptr);
        const Validators validators{FileTag(st.st_ino, size, ModifiedNanoseconds(st)),
                                    StrongModifiedTime(st.st_mtim.tv_sec, nowSeconds)};
        // Files are kept by browsers but asked about again before each use.
        options.cache = {std::string(kRevalidate), validators.etag,
                         validators.lastModified ? FormatHttpDate(*validators.lastModified) : ""};
        switch (
            DecideConditional(request.method, request.conditions, validators, range.has_value())) {
            case ConditionalOutcome::NotModified:
                connection.SendAnswer(BuildNotModified(options.cache, now), 304);
                return;
            case ConditionalOutcome::IgnoreRange:
                range.reset();
                break;
            case ConditionalOutcome::Full:
                break;
        }
    }
    const FilePart part = PlanFilePart(size, range);
    if (std::holds_alternative<UnsatisfiableRange>(part)) {
        connection.SendAnswer(BuildRangeNotSatisfiable(size, now), 416);
        return;
    }
    const std::optional<ByteSpan> span = std::holds_alternative<ByteSpan>(part)
                                             ? std::optional(std::get<ByteSpan>(part))
                                             : std::nullopt;
    std::string headers = BuildFileHeaders(name, size, span, parts_.mimeTypes, now, options);
    connection.StartDownload(std::make_shared<const UniqueFd>(std::move(file)), std::move(headers),
                             span ? span->first : 0, span ? span->Length() : size, span ? 206 : 200,
                             pace_);
    connection.SetRemark("Downloading " + name);
}

}  // namespace tarnbrook
