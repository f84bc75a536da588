// A file descriptor owned by exactly one object.
#pragma once

#include <unistd.h>

#include <cerrno>

#include <utility>

#include "platform/result.h"

namespace tarnbrook {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    explicit operator bool() const { return Valid(); }
    int Release() { return std::exchange(fd_, -1); }
    // Closes now and reports the result: a late write error shows up here.
    // EINTR counts as closed: Linux has released the descriptor by then.
    Result<void> Close() {
        if (fd_ < 0) return {};
        if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return LastError("close");
        return {};
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

}  // namespace tarnbrook
