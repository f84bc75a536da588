// Reads a multipart/form-data body as it arrives, in pieces of any size:
// the browser form's way of sending files. Each part's bytes are handed on
// as they come, so a file of any size passes through a small buffer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnbrook {

// The boundary of a "multipart/form-data; boundary=..." Content-Type
// (quoted or not); nothing for another type or a boundary RFC 2046 forbids.
std::optional<std::string> MultipartBoundary(std::string_view contentType);

struct MultipartPart {
    std::string name;                     // the form field's name
    std::optional<std::string> fileName;  // set for a file, as the browser gave it
};

class MultipartReader {
  public:
    class Events {
      public:
        virtual ~Events() = default;
        virtual void PartBegins(const MultipartPart& part) = 0;
        virtual void PartData(std::string_view bytes) = 0;
        virtual void PartEnds() = 0;
    };
    enum class Status { NeedMore, Done, Malformed };

    explicit MultipartReader(std::string_view boundary);

    // Takes the next bytes of the body and reports what they completed.
    // After Done or Malformed further bytes are ignored.
    Status Feed(std::string_view bytes, Events& events);
    Status Current() const { return status_; }

  private:
    enum class Stage { Preamble, AfterDelimiter, Headers, Body };
    bool Step(Events& events);  // false: needs more bytes

    std::string delimiter_;  // CR LF "--" boundary
    std::string pending_;    // bytes not yet handed on
    Stage stage_ = Stage::Preamble;
    Status status_ = Status::NeedMore;
};

}  // namespace tarnbrook
