// A folder as one archive: its tree is read and laid out on a worker thread,
// so the answer carries its exact length and a validator; then the
// connection sends it as one paced download, made piece by piece. A part that
// writes CRCs of files it does not send from their start (a resumed archive)
// gets them from the kept CRCs, or from reading those files on a worker first.
#include "pages/http_headers.h"
#include "server/http/byte_range.h"
#include "server/http/conditional_request.h"
#include "server/responders.h"
#include "server/zip/zip_entry_file.h"
#include "server/zip/zip_headers.h"
#include "server/zip/zip_request.h"
#include "server/zip/zip_scan.h"
#include "server/zip/zip_stream.h"

namespace tarnbrook {

// The tree is read on a scanner thread and the result posted back to the loop. There the weak self
// shows whether these responders still exist, and the handle shows whether the connection is still
// open, before either is touched.
void Responders::Zip(Connection& connection, const ResponsePlan& plan) {
    ZipScanRules rules;
    rules.areas = parts_.privateAreas;
    rules.pluginsFolder = parts_.plugins.Plugins().PluginsFolder;
    rules.hidesPluginsName = plan.pluginsRow != PluginsRow::None;
    rules.boundary = parts_.boundary;
    std::weak_ptr<Responders*> self = self_;
    parts_.scanners.Submit([this, self, &loop = parts_.loop, handle = connection.Handle(), plan,
                            rules = std::move(rules)]() mutable {
        // Runs off the loop: only the disk, the plan copy and the rules are used here.
        std::optional<std::vector<ZipEntry>> entries = ScanZipTree(plan.local, rules);
        std::shared_ptr<const ZipLayout> layout;
        if (entries) layout = std::make_shared<const ZipLayout>(LayOutZip(std::move(*entries)));
        loop.Post([this, self, handle, plan = std::move(plan), layout = std::move(layout)] {
            if (self.expired()) return;
            Connection* connection = handle.Get();
            if (!connection) return;
            // No layout means the folder could not be resolved or the tree went over the entry
            // limit, and both answer as a missing folder.
            if (!layout) {
                NotFound(*connection);
                return;
            }
            SendZip(*connection, layout, ZipFolderName(plan.local), plan);
        });
    });
}

void Responders::SendZip(Connection& connection, std::shared_ptr<const ZipLayout> layout,
                         const std::string& name, const ResponsePlan& plan) {
    // The tag is built from every entry's name, size, time and identity. A change to any file in
    // the tree gives a new tag, so conditions and If-Range made against an older archive no longer
    // match.
    const std::string tag = ZipEntityTag(*layout);
    const ConditionalOutcome outcome =
        DecideConditional(connection.Method(), plan.conditions, Validators{tag, std::nullopt},
                          plan.range.has_value());
    if (outcome == ConditionalOutcome::NotModified) {
        connection.SendAnswer(BuildZipNotModified(tag, FormatHttpDate()), 304);
        return;
    }
    // When the conditions say to ignore the range, the whole archive is sent with 200.
    const std::optional<RangeRequest> range =
        outcome == ConditionalOutcome::IgnoreRange ? std::nullopt : plan.range;
    const FilePart part = PlanFilePart(layout->size, range);
    if (std::holds_alternative<UnsatisfiableRange>(part)) {
        connection.SendAnswer(BuildRangeNotSatisfiable(layout->size, FormatHttpDate()), 416);
        return;
    }
    const std::optional<ByteSpan> span = std::holds_alternative<ByteSpan>(part)
                                             ? std::optional(std::get<ByteSpan>(part))
                                             : std::nullopt;
    // The end is exclusive. For a 1000-byte archive and "bytes=900-", the span is 900..999, so
    // first is 900 and end is 1000.
    const std::uint64_t first = span ? span->first : 0;
    const std::uint64_t end = span ? span->last + 1 : layout->size;
    std::string headers = BuildZipHeaders(name, layout->size, span, tag, FormatHttpDate());
    const int status = span ? 206 : 200;

    // The CRCs this part writes but does not compute as it goes.
    std::vector<std::optional<std::uint32_t>> crcs(layout->entries.size());
    std::vector<std::size_t> missing;
    // HEAD sends no body, so no CRC is needed.
    if (connection.Method() != "HEAD") {
        // The cache key is device, inode, size and modification time, so a CRC kept for an older
        // version of a file is not found.
        for (const std::size_t k : ZipCrcsNeeded(*layout, first, end)) {
            crcs[k] = zipCrcs_->Find(CrcKeyOf(layout->entries[k]));
            if (!crcs[k]) missing.push_back(k);
        }
    }
    // Every needed CRC came from the cache, so sending starts at once without another trip to a
    // worker.
    if (missing.empty()) {
        StartZip(connection, std::move(layout), std::move(headers), first, end, status,
                 std::move(crcs), name);
        return;
    }
    std::weak_ptr<Responders*> self = self_;
    parts_.scanners.Submit([this, self, &loop = parts_.loop, handle = connection.Handle(),
                            layout = std::move(layout), headers = std::move(headers), first, end,
                            status, crcs = std::move(crcs), missing = std::move(missing),
                            name]() mutable {
        // Each missing CRC is computed by reading its file on a worker. The loop stops at the
        // first one that fails, since one failure already rules out the part.
        bool unchanged = true;
        for (const std::size_t k : missing) {
            crcs[k] = ComputeEntryCrc(layout->entries[k]);
            if (!crcs[k]) {
                unchanged = false;
                break;
            }
        }
        loop.Post([this, self, handle, layout = std::move(layout), headers = std::move(headers),
                   first, end, status, crcs = std::move(crcs), missing = std::move(missing),
                   name = std::move(name), unchanged]() mutable {
            if (self.expired()) return;
            Connection* connection = handle.Get();
            if (!connection) return;
            // A file changed since the layout was made: no archive of both.
            if (!unchanged) {
                connection->Close();
                return;
            }
            // CRCs are stored only once every missing file was read unchanged and the connection
            // is still open.
            for (const std::size_t k : missing)
                zipCrcs_->Store(CrcKeyOf(layout->entries[k]), *crcs[k]);
            StartZip(*connection, std::move(layout), std::move(headers), first, end, status,
                     std::move(crcs), name);
        });
    });
}

void Responders::StartZip(Connection& connection, std::shared_ptr<const ZipLayout> layout,
                          std::string headers, std::uint64_t first, std::uint64_t end, int status,
                          std::vector<std::optional<std::uint32_t>> crcs, const std::string& name) {
    // The stream gets the cache too, so CRCs computed while sending whole files are kept for later
    // resumed parts. The body length given to the download is end minus first.
    auto body =
        std::make_shared<ZipStream>(std::move(layout), std::move(crcs), first, end, zipCrcs_);
    connection.StartDownload(std::move(body), std::move(headers), end - first, status, pace_);
    connection.SetRemark("Downloading " + name + ".zip");
}

}  // namespace tarnbrook
