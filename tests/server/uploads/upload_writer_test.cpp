#include "server/uploads/upload_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

// Runs the loop until the condition holds or a few seconds have passed.
bool RunUntil(EventLoop& loop, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        loop.RunOnce(10);
    }
    return true;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The workers are joined first, so that no job outlives what it writes to.
struct WriterRun {
    EventLoop loop;
    std::atomic<int> doneCalls{0};
    UploadWriteEnd end;
    int drained = 0;
    WorkerPool workers{2};

    std::unique_ptr<UploadWriter> Make(int fd) {
        return std::make_unique<UploadWriter>(
            loop, workers, UniqueFd(fd), [this] { ++drained; },
            [this](UploadWriteEnd e) {
                end = e;
                ++doneCalls;
            });
    }
};

// A pipe standing for the file; what the writer writes is collected from
// StartReading on, until the writer closes its end.
struct PipeFile {
    UniqueFd readEnd;
    int writeEnd = -1;  // for the writer, which closes it
    std::string arrived;
    std::thread reader;

    PipeFile() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        readEnd = UniqueFd(ends[0]);
        writeEnd = ends[1];
    }
    ~PipeFile() {
        if (reader.joinable()) reader.join();
    }
    void StartReading() {
        reader = std::thread([this] {
            char buffer[65536];
            ssize_t n;
            while ((n = ::read(readEnd.Get(), buffer, sizeof buffer)) > 0)
                arrived.append(buffer, n);
        });
    }
    // Everything, once the writer has closed the file.
    const std::string& Arrived() {
        if (reader.joinable()) reader.join();
        return arrived;
    }
};

TEST(UploadWriterTest, WritesEveryByteInOrderAndHoldsBackWhenFull) {
    // A pipe nobody reads yet stands for a disk that has fallen behind.
    PipeFile file;
    ASSERT_GE(file.writeEnd, 0);
    WriterRun run;
    auto writer = run.Make(file.writeEnd);
    std::string expected;
    auto chunk = [&](int i) {
        std::string bytes(16384, static_cast<char>('A' + i % 26));
        bytes[0] = static_cast<char>(i);
        expected += bytes;
        return bytes;
    };
    int given = 0;
    while (writer->Take(chunk(given))) {
        ++given;
        ASSERT_LT(expected.size(), 2 * UploadWriter::kQueueLimit) << "never said it was full";
    }
    ++given;
    EXPECT_GE(expected.size(), UploadWriter::kQueueLimit);
    file.StartReading();
    // The connection waits until it is told there is room again.
    ASSERT_TRUE(RunUntil(run.loop, [&] { return run.drained == 1; }));
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(writer->Take(chunk(given++)));
    writer->Ended();
    ASSERT_TRUE(RunUntil(run.loop, [&] { return run.doneCalls.load() == 1; }));
    EXPECT_EQ(run.end.kind, UploadWriteEnd::Kind::Whole);
    EXPECT_EQ(run.end.written, expected.size());
    EXPECT_TRUE(file.Arrived() == expected);
    writer.reset();  // ended already: done is not called again
    run.loop.RunOnce(50);
    EXPECT_EQ(run.doneCalls.load(), 1);
}

TEST(UploadWriterTest, BytesReceivedIntoItsRoomAreWrittenInPlaceAndInOrder) {
    PipeFile file;
    ASSERT_GE(file.writeEnd, 0);
    WriterRun run;
    auto writer = run.Make(file.writeEnd);
    file.StartReading();
    // Runs of odd sizes, most received into the writer's room (as a socket
    // read would), some copied, while the worker writes what came before.
    std::string expected;
    for (std::size_t i = 0; expected.size() < 3 * (1 << 20); ++i) {
        const std::size_t size = 1 + (i * 7919) % 100000;
        std::string bytes(size, '\0');
        for (std::size_t k = 0; k < size; ++k)
            bytes[k] = static_cast<char>((expected.size() + k) * 131 >> 3);
        bool room = true;
        if (i % 5 == 4) {
            room = writer->Take(bytes);
        } else {
            const std::span<char> into = writer->Room(size);
            ASSERT_FALSE(into.empty());
            ASSERT_LE(into.size(), size);  // never more than asked for
            bytes.resize(into.size());
            std::copy(bytes.begin(), bytes.end(), into.begin());
            room = writer->Take(std::string_view(into.data(), into.size()));
        }
        expected += bytes;
        if (!room) {
            ASSERT_TRUE(RunUntil(run.loop, [&] { return run.drained > 0; }));
        }
        run.drained = 0;
    }
    writer->Ended();
    EXPECT_TRUE(writer->Room(100).empty());  // nothing more is received
    ASSERT_TRUE(RunUntil(run.loop, [&] { return run.doneCalls.load() == 1; }));
    EXPECT_EQ(run.end.kind, UploadWriteEnd::Kind::Whole);
    EXPECT_EQ(run.end.written, expected.size());
    EXPECT_TRUE(file.Arrived() == expected);
}

TEST(UploadWriterTest, AbandonedKeepsWhatArrived) {
    testing::TempFolder folder;
    const std::string path = folder.PathOf("part");
    WriterRun run;
    auto writer = run.Make(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    EXPECT_TRUE(writer->Take("first half"));
    writer.reset();  // the connection went away
    ASSERT_TRUE(RunUntil(run.loop, [&] { return run.doneCalls.load() == 1; }));
    EXPECT_EQ(run.end.kind, UploadWriteEnd::Kind::Abandoned);
    EXPECT_EQ(ReadAll(path), "first half");
}

TEST(UploadWriterTest, FailedWriteEndsAtOnceAndDropsTheRest) {
    WriterRun run;
    // A full disk, as the system reports it.
    auto writer = run.Make(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(writer->Take("bytes"));
    ASSERT_TRUE(RunUntil(run.loop, [&] { return run.doneCalls.load() == 1; }));
    EXPECT_EQ(run.end.kind, UploadWriteEnd::Kind::Failed);
    EXPECT_EQ(run.end.error, ENOSPC);
    EXPECT_TRUE(writer->Take("more"));
    writer->Ended();
    writer.reset();
    run.loop.RunOnce(50);
    EXPECT_EQ(run.doneCalls.load(), 1);
}

}  // namespace
}  // namespace tarnbrook
