// The byte stream under one connection: what arrived, what is sent, and the
// end. The TCP socket implements it; tests and fuzzers put a scripted stream
// in its place and drive the connection without sockets or an event loop.
//
// Sends are queued in order. Each Send/SendFile completes once, after all of
// its bytes went out; the stream reports that (and progress, arrivals, the
// peer's close and errors) to the one who owns it, never inside the call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace tarnbrook {

// What a stream reports to its owner. The plain socket and the TLS stream
// report the same events with the same guarantees.
struct ByteStreamEvents {
    std::function<void(std::string_view)> DataArrival;  // bytes just received
    // Memory of the reader's own to receive the next bytes into (an upload's
    // buffer, saving a copy); DataArrival then reports a view of it. Unset or
    // empty: the stream's own buffer.
    std::function<std::span<char>()> ArrivalRoom;
    std::function<void(std::uint64_t)> SendProgress;  // bytes just written
    std::function<void()> SendComplete;
    std::function<void()> Close;  // the peer closed or vanished
    // The peer finished sending but may still read. Without this handler the
    // end of input counts as Close.
    std::function<void()> InputEnded;
    std::function<void(int error)> Error;  // errno-style code; Close follows
};

class ByteStream {
  public:
    virtual ~ByteStream() = default;

    // One send: head, then body when given. A shared body (a kept page) goes
    // out without being copied.
    virtual void Send(std::string head, std::shared_ptr<const std::string> body = nullptr) = 0;
    // head (often empty), then length bytes of the file from offset, as one
    // send: a header and a short file leave together. The file is shared with
    // the sender, which may send more parts of it later.
    virtual void SendFile(std::shared_ptr<const UniqueFd> file, off_t offset, std::uint64_t length,
                          std::string head = {}) = 0;
    // Reads what has already arrived without waiting to be told.
    virtual void ReadNow() = 0;
    // Stops and restarts reading the peer's bytes: while paused they wait in
    // the system's buffers and the peer is held back (a body whose writer
    // has fallen behind).
    virtual void PauseInput() = 0;
    virtual void ResumeInput() = 0;
    // Reading waits until at least this many bytes have arrived (or the peer
    // ended): a fast body wakes the reader once per run of bytes rather than
    // once per packet. ReadNow still takes whatever is there. 1 by default.
    virtual void SetReadThreshold(std::size_t bytes) { (void)bytes; }
    // From now on a short send goes out at once rather than waiting until the
    // peer acknowledged the last one. A kept connection asks for it: its peer
    // delays acknowledgements (40 ms), and a header followed by a short body
    // would wait that long on every answer after the first.
    virtual void SendWithoutDelay() {}
    // Ends the stream at once; nothing is reported after it.
    virtual void Close() = 0;
};

}  // namespace tarnbrook
