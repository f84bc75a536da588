// Writes one upload's body to its partial file on a worker thread, so that
// the event thread never waits on the disk. Bytes wait in a bounded queue:
// when it is full the connection stops reading until it has drained.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/unique_fd.h"
#include "platform/worker_pool.h"
#include "server/connection.h"

namespace tarnbrook {

// How an upload's writing ended.
struct UploadWriteEnd {
    enum class Kind {
        Whole,      // every byte of the body was written
        Abandoned,  // the connection closed first; what arrived was written
        Failed,     // a write failed (error); the rest was not written
    };
    Kind kind = Kind::Whole;
    int error = 0;
    std::uint64_t written = 0;
};

// Where an upload's bytes go, on the worker: a file, or a form's files.
class BodyTarget {
  public:
    virtual ~BodyTarget() = default;
    // Writes all of the bytes; false with an errno-style error when it cannot.
    virtual bool Write(std::string_view bytes, int& error) = 0;
    // No more bytes will come (whole or not): descriptors are let go.
    virtual void Close() = 0;
};

class UploadWriter final : public BodySink {
  public:
    // Queued bytes at which Take says "no room", and below which drained
    // says there is room again.
    static constexpr std::uint64_t kQueueLimit = 4 << 20;
    static constexpr std::uint64_t kQueueResume = 1 << 20;

    // drained runs on the event loop after Take said "no room" and the queue
    // has room again. done runs once, on a worker, after the file was closed
    // (naming the file is more disk work: it belongs there too).
    UploadWriter(EventLoop& loop, WorkerPool& workers, UniqueFd file, std::function<void()> drained,
                 std::function<void(UploadWriteEnd)> done);
    UploadWriter(EventLoop& loop, WorkerPool& workers, std::unique_ptr<BodyTarget> target,
                 std::function<void()> drained, std::function<void(UploadWriteEnd)> done);
    UploadWriter(const UploadWriter&) = delete;
    UploadWriter& operator=(const UploadWriter&) = delete;
    // Without Ended, the body counts as abandoned.
    ~UploadWriter() override;

    bool Take(std::string_view bytes) override;
    std::span<char> Room(std::uint64_t most) override;
    void Ended() override;
    void Abandoned() override;

    // What the writer and its worker jobs share.
    struct Shared;

  private:
    void Finish(UploadWriteEnd::Kind kind);
    std::shared_ptr<Shared> shared_;
};

}  // namespace tarnbrook
