// Gathers one request's bytes across arrivals until its header block ends.
// Each byte is looked at a bounded number of times however the request is
// cut into arrivals, so a request trickled in one byte at a time costs time
// linear in its size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "server/request_text.h"

namespace tarnbrook {

class RequestReader {
  public:
    // Adds the bytes of one arrival and tells where the request stands. Once
    // Complete or TooLong, further bytes are not taken.
    RequestProgress Add(std::string_view bytes);
    // Once Complete: the bytes that came after the header block (the start
    // of a body), whole, however the arrivals were cut. Taken once.
    std::string TakeRest() { return std::exchange(rest_, std::string()); }
    RequestProgress Progress() const { return progress_; }
    // The header block, up to and including its empty line (when Complete).
    std::string_view HeaderBlock() const {
        return std::string_view(received_).substr(0, headerEnd_);
    }
    std::size_t Size() const { return received_.size(); }
    // Lets the memory go once the request has been handled.
    void Release();

  private:
    std::string received_;
    std::size_t scanned_ = 0;  // bytes already searched for the end of the header block
    std::size_t limit_ = 0;    // the size guard, known once the first bytes show the method
    std::size_t headerEnd_ = 0;
    std::string rest_;
    RequestProgress progress_ = RequestProgress::NeedMore;
};

}  // namespace tarnbrook
