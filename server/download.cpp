// Paced downloads: the header block at once, then one chunk of at most 1 MiB
// per tick of the download's own timer, each after the previous send has
// completed. The file is opened for each chunk and closed when it has gone.
#include <fcntl.h>
#include <sys/stat.h>

#include "pages/http_headers.h"
#include "server/byte_range.h"
#include "server/file_server.h"

namespace tarnbrook {
namespace {

constexpr std::uint64_t kChunkSize = 1048576;

}  // namespace

void FileServer::StartDownload(int slot, const std::string& path, std::uint64_t size,
                               const std::optional<RangeRequest>& range) {
    const FilePart part = PlanFilePart(size, range);
    if (std::holds_alternative<UnsatisfiableRange>(part)) {
        SendAnswer(slot, BuildRangeNotSatisfiable(size, FormatHttpDate()), 416);
        return;
    }
    // A file that cannot be opened is not served.
    UniqueFd probe(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!probe) {
        SendAnswer(slot, pages_->NotFoundAnswer, 404);
        return;
    }
    probe.Reset();

    ConnectionSlot& s = slots_[slot];
    const std::optional<ByteSpan> span = std::holds_alternative<ByteSpan>(part)
                                             ? std::optional(std::get<ByteSpan>(part))
                                             : std::nullopt;
    owner_.FlashIcon();
    Download& d = downloads_[s.generation];
    d.slot = slot;
    d.TransferActive = true;
    d.DownloadPath = path;
    d.NextReadPosition = span ? span->first : 0;
    d.BytesRemaining = span ? span->Length() : size;
    if (settings_.DownloadPace > 0) {
        d.DownloadTimer =
            std::make_unique<Timer>(loop_, [this, g = s.generation] { DownloadTick(g); });
        d.DownloadTimer->Start(DownloadInterval());
    }
    s.SendBusy = 1;
    SendAnswer(slot, BuildFileHeaders(path, size, span, mimeTypes_, FormatHttpDate()),
               span ? 206 : 200);
    table_.SetConnectionRemark(slot, "Downloading " + path);
}

void FileServer::DownloadTick(std::uint64_t generation) {
    auto it = downloads_.find(generation);
    if (it == downloads_.end()) return;
    Download& d = it->second;
    ConnectionSlot* s = Live(d.slot, generation);
    if (s && s->SendBusy == 1 && d.TransferActive) return;  // previous send still going
    if (!s || !d.TransferActive || d.BytesRemaining == 0) {
        FinishDownload(generation);
        return;
    }
    const std::uint64_t chunk = std::min(d.BytesRemaining, kChunkSize);
    UniqueFd file(::open(d.DownloadPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!file || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Removed or made unreadable meanwhile: the download ends here.
        FinishDownload(generation);
        return;
    }
    const auto offset = static_cast<off_t>(d.NextReadPosition);
    d.NextReadPosition += chunk;
    d.BytesRemaining -= chunk;
    s->SendBusy = 1;
    s->socket->SendFile(std::move(file), offset, chunk);
}

void FileServer::FinishDownload(std::uint64_t generation) {
    auto it = downloads_.find(generation);
    if (it == downloads_.end()) return;
    Download d = std::move(it->second);
    downloads_.erase(it);
    d.TransferActive = false;
    // Only this download's own connection is released, never a newer one
    // that took the slot number meanwhile.
    if (Live(d.slot, generation)) ReleaseSlot(d.slot);
    owner_.FlashIcon();
    // The timer may be the one whose tick runs now: free it at a safe point.
    if (d.DownloadTimer) {
        loop_.Defer([timer = std::shared_ptr<Timer>(std::move(d.DownloadTimer))] {});
    }
}

void FileServer::ApplyDownloadPace() {
    for (auto& [generation, download] : downloads_) {
        if (download.DownloadTimer) download.DownloadTimer->SetInterval(DownloadInterval());
    }
}

}  // namespace tarnbrook
