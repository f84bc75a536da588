#include "server/upload_writer.h"

#include <algorithm>

#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <string>

namespace tarnbrook {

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
    std::deque<std::string> queue;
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

// One file, written at its end.
class FileTarget final : public BodyTarget {
  public:
    explicit FileTarget(UniqueFd file) : file_(std::move(file)) {}
    bool Write(std::string_view bytes, int& error) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(file_.Get(), bytes.data(), bytes.size());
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
// The most bytes one write to the disk takes.
constexpr std::size_t kLargestPiece = 256 << 10;

void Drain(const std::shared_ptr<UploadWriter::Shared>& shared) {
    UploadWriter::Shared& s = *shared;
    std::uint64_t thisTurn = 0;
    while (true) {
        std::string bytes;
        {
            std::lock_guard lock(s.mutex);
            if (thisTurn >= kTurn && !s.queue.empty() && s.error == 0) {
                // Still this upload's job (writing stays set): queued behind the others.
                s.workers.Submit([shared] { Drain(shared); });
                return;
            }
            if (s.queue.empty() || s.error != 0) {
                const bool end = s.ending || s.error != 0;
                if (!end || s.finished) {
                    s.writing = false;
                    return;
                }
                s.finished = true;
                s.queue.clear();
                s.queued = 0;
                break;
            }
            bytes = std::move(s.queue.front());
            s.queue.pop_front();
        }
        int error = 0;
        const bool ok = s.target->Write(bytes, error);
        thisTurn += bytes.size();
        std::lock_guard lock(s.mutex);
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

bool UploadWriter::Take(std::string_view bytes) {
    std::lock_guard lock(shared_->mutex);
    // After a failed write the rest is dropped; done tells the outcome.
    if (shared_->ending || shared_->error != 0) return true;
    // Arrivals are small (a socket read); the disk is written in larger
    // pieces, one system call for many of them.
    auto& queue = shared_->queue;
    if (!queue.empty() && queue.back().size() + bytes.size() <= kLargestPiece) {
        queue.back().append(bytes);
    } else {
        std::string& piece = queue.emplace_back();
        piece.reserve(std::max(kLargestPiece, bytes.size()));
        piece.append(bytes);
    }
    shared_->queued += bytes.size();
    Schedule(shared_);
    if (shared_->queued < kQueueLimit) return true;
    shared_->wantsRoom = true;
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
