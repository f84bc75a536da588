#include "server/uploads/upload_writer.h"

#include <algorithm>

#include <unistd.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarnbrook {

// A run of the body's bytes. The connection receives into the room after
// used while the worker writes what lies before it: the two never touch the
// same bytes, and the memory stays put until the piece is done.
struct Piece {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    std::size_t used = 0;     // bytes received into it
    std::size_t flushed = 0;  // of those, bytes written
    std::size_t Free() const { return capacity - used; }
};

struct UploadWriter::Shared {
    Shared(EventLoop& l, WorkerPool& w, std::unique_ptr<BodyTarget> t, std::function<void()> d,
           std::function<void(UploadWriteEnd)> e)
        : loop(l), workers(w), target(std::move(t)), drained(std::move(d)), done(std::move(e)) {}
    EventLoop& loop;
    WorkerPool& workers;
    std::unique_ptr<BodyTarget> target;
    std::function<void()> drained;
    std::function<void(UploadWriteEnd)> done;

    std::mutex mutex;
    std::deque<Piece> queue;
    // Written pieces kept for the next arrivals: their memory is already
    // mapped, so a long upload does not fault in fresh pages for every piece.
    std::vector<Piece> spare;
    std::uint64_t queued = 0;
    bool writing = false;  // a worker job is draining the queue
    bool ending = false;   // no more bytes will come
    UploadWriteEnd::Kind endKind = UploadWriteEnd::Kind::Whole;
    bool finished = false;   // done was called (or is about to be)
    bool wantsRoom = false;  // Take said "no room"
    int error = 0;
    std::uint64_t written = 0;
};

namespace {

// The most one write to the file takes. Larger writes make the page cache
// take large blocks of memory, whose allocation stalls now and then for
// seconds: 1 GiB written 256 KiB at a time took 0.65-1.8 s, 64 KiB at a
// time 0.43-0.49 s, on the same disk.
constexpr std::size_t kLargestWrite = 64 << 10;

// One file, written at its end.
class FileTarget final : public BodyTarget {
  public:
    explicit FileTarget(UniqueFd file) : file_(std::move(file)) {}
    bool Write(std::string_view bytes, int& error) override {
        while (!bytes.empty()) {
            const ssize_t n =
                ::write(file_.Get(), bytes.data(), std::min(bytes.size(), kLargestWrite));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : ENOSPC;
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    void Close() override { file_.Reset(); }

  private:
    UniqueFd file_;
};

// Drains the queue on a worker; ends the upload when nothing more will come.
// Bytes one job writes before it lets the other uploads' jobs have the
// worker: a fast upload never keeps the others waiting.
constexpr std::uint64_t kTurn = 4 << 20;
// The size of a piece, as large as the connection's read mark: a fast body
// arrives and is written in runs of about this many bytes, one wake-up of
// the worker per run.
constexpr std::size_t kPieceSize = 1 << 20;
// A piece with less room than this counts as full: the socket is read into a
// fresh piece rather than a few bytes at a time.
constexpr std::size_t kLeastRoom = 64 << 10;
constexpr std::size_t kSparePieces = 2;

// A new last piece with room for at least least bytes. Under the lock.
Piece& AddPiece(UploadWriter::Shared& s, std::size_t least) {
    Piece piece;
    if (!s.spare.empty() && s.spare.back().capacity >= least) {
        piece = std::move(s.spare.back());
        s.spare.pop_back();
        piece.used = piece.flushed = 0;
    } else {
        piece.capacity = std::max(kPieceSize, least);
        piece.data = std::make_unique_for_overwrite<char[]>(piece.capacity);
    }
    return s.queue.emplace_back(std::move(piece));
}

// Drops the written pieces no more bytes will join (a later piece began, or
// the body ended); true when bytes wait to be written. Under the lock.
bool PopDone(UploadWriter::Shared& s) {
    while (!s.queue.empty()) {
        Piece& front = s.queue.front();
        if (front.flushed < front.used) return true;
        if (s.queue.size() == 1 && !s.ending) return false;
        if (s.spare.size() < kSparePieces && front.capacity == kPieceSize)
            s.spare.push_back(std::move(front));
        s.queue.pop_front();
    }
    return false;
}

void Drain(const std::shared_ptr<UploadWriter::Shared>& shared) {
    UploadWriter::Shared& s = *shared;
    std::uint64_t thisTurn = 0;
    while (true) {
        std::string_view bytes;
        {
            std::lock_guard lock(s.mutex);
            const bool waiting = s.error == 0 && PopDone(s);
            if (waiting && thisTurn >= kTurn) {
                // Still this upload's job (writing stays set): queued behind the others.
                s.workers.Submit([shared] { Drain(shared); });
                return;
            }
            if (!waiting) {
                const bool end = (s.ending && s.queue.empty()) || s.error != 0;
                if (!end || s.finished) {
                    s.writing = false;
                    return;
                }
                // After a failed write the pieces stay until the writer is
                // gone: the connection may be receiving into the last one.
                s.finished = true;
                break;
            }
            const Piece& front = s.queue.front();
            bytes = {front.data.get() + front.flushed, front.used - front.flushed};
        }
        int error = 0;
        const bool ok = s.target->Write(bytes, error);
        thisTurn += bytes.size();
        std::lock_guard lock(s.mutex);
        // Only this job takes pieces off the queue: the front is still the same.
        s.queue.front().flushed += bytes.size();
        s.queued -= bytes.size();
        if (!ok) {
            s.error = error;
            continue;
        }
        s.written += bytes.size();
        if (s.wantsRoom && s.queued <= UploadWriter::kQueueResume) {
            s.wantsRoom = false;
            s.loop.Post(s.drained);
        }
    }
    UploadWriteEnd end;
    end.written = s.written;
    end.error = s.error;
    end.kind = s.error != 0 ? UploadWriteEnd::Kind::Failed : s.endKind;
    s.target->Close();
    s.done(end);
    std::lock_guard lock(s.mutex);
    s.writing = false;
}

void Schedule(const std::shared_ptr<UploadWriter::Shared>& shared) {
    // Under the lock: at most one job drains a queue, so bytes stay in order.
    if (shared->writing) return;
    shared->writing = true;
    shared->workers.Submit([shared] { Drain(shared); });
}

}  // namespace

UploadWriter::UploadWriter(EventLoop& loop, WorkerPool& workers, UniqueFd file,
                           std::function<void()> drained, std::function<void(UploadWriteEnd)> done)
    : UploadWriter(loop, workers, std::make_unique<FileTarget>(std::move(file)), std::move(drained),
                   std::move(done)) {}

UploadWriter::UploadWriter(EventLoop& loop, WorkerPool& workers, std::unique_ptr<BodyTarget> target,
                           std::function<void()> drained, std::function<void(UploadWriteEnd)> done)
    : shared_(std::make_shared<Shared>(loop, workers, std::move(target), std::move(drained),
                                       std::move(done))) {}

UploadWriter::~UploadWriter() {
    Finish(UploadWriteEnd::Kind::Abandoned);
}

std::span<char> UploadWriter::Room(std::uint64_t most) {
    std::lock_guard lock(shared_->mutex);
    Shared& s = *shared_;
    if (s.ending || s.error != 0 || most == 0) return {};
    Piece& piece = s.queue.empty() || s.queue.back().Free() < kLeastRoom ? AddPiece(s, kPieceSize)
                                                                         : s.queue.back();
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(piece.Free(), most));
    return {piece.data.get() + piece.used, size};
}

bool UploadWriter::Take(std::string_view bytes) {
    std::lock_guard lock(shared_->mutex);
    Shared& s = *shared_;
    // After a failed write the rest is dropped; done tells the outcome.
    if (s.ending || s.error != 0) return true;
    Piece* last = s.queue.empty() ? nullptr : &s.queue.back();
    if (last && bytes.data() == last->data.get() + last->used && bytes.size() <= last->Free()) {
        // Received into Room: the bytes are already in place.
        last->used += bytes.size();
    } else {
        if (!last || last->Free() < bytes.size()) last = &AddPiece(s, bytes.size());
        std::copy(bytes.begin(), bytes.end(), last->data.get() + last->used);
        last->used += bytes.size();
    }
    s.queued += bytes.size();
    Schedule(shared_);
    if (s.queued < kQueueLimit) return true;
    s.wantsRoom = true;
    return false;
}

void UploadWriter::Ended() {
    Finish(UploadWriteEnd::Kind::Whole);
}

void UploadWriter::Abandoned() {
    Finish(UploadWriteEnd::Kind::Abandoned);
}

void UploadWriter::Finish(UploadWriteEnd::Kind kind) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->ending) return;
    shared_->ending = true;
    shared_->endKind = kind;
    Schedule(shared_);
}

}  // namespace tarnbrook
