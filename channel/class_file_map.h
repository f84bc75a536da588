// ClassFileMap: the shared message channel as both programs hold it. The named
// area is a file of kChannelSize bytes in the runtime folder, mapped shared;
// it outlives the programs, so a record left while the monitor is not running
// waits for it. flock on the file keeps every read and write whole.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace tarnbrook {

class ClassFileMap {
  public:
    // The area lives in the runtime folder of this process's environment.
    ClassFileMap() = default;
    // The area lives in folder (ending in "/"), made beforehand; an empty
    // folder stands for the runtime folder.
    explicit ClassFileMap(std::string folder) : folder_(std::move(folder)) {}
    ClassFileMap(const ClassFileMap&) = delete;
    ClassFileMap& operator=(const ClassFileMap&) = delete;
    // Unmaps the view and closes the handle.
    ~ClassFileMap();

    // Opens the area strName, creating it with a count of 0 when it did not
    // exist, and maps it. False when it cannot: the object then stays unusable.
    // Called once, before any use of item; a second call fails and keeps the
    // area of the first.
    bool Create(std::string_view strName);
    bool Usable() const { return ViewAddress != nullptr; }

    // The channel's text; empty when the count is 0 or the object is unusable.
    std::string item() const;
    // Replaces the text; false when unusable or the text is too long.
    bool item(std::string_view text);

    // Hands the current text to change under one exclusive lock and writes
    // the text change returns, if any. False when unusable or the write fails.
    bool Exchange(const std::function<std::optional<std::string>(std::string_view)>& change);

  private:
    std::string folder_;
    UniqueFd MapHandle;
    void* ViewAddress = nullptr;
};

}  // namespace tarnbrook
