// The upload folder on disk: where an upload grows as a hidden partial file
// and where it gets its name once whole. Every step works relative to the
// folder's descriptor, never follows a link and never replaces a file. The
// calls block on the disk: the service makes them on a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace tarnbrook {

class UploadFolder {
  public:
    // The folder at path; a link in its place is refused (ELOOP, ENOTDIR).
    static Result<UploadFolder> Open(const std::string& path);

    // How many bytes of an upload to name (a clean name) have arrived; 0
    // when none is under way.
    Result<std::uint64_t> PartialLength(std::string_view name) const;

    enum class Start { Fresh, Continue };
    // The partial file of an upload to name, open for writing at its end.
    // Fresh starts it empty; Continue keeps what arrived.
    Result<UniqueFd> OpenPartial(std::string_view name, Start start) const;
    // Gives a whole partial file name, or the first of "name (1)", "name (2)",
    // ... that is free. Never replaces a file. Returns the name it got.
    Result<std::string> Complete(std::string_view name) const { return Complete(name, name); }
    // The same for a partial file opened under another key (a form's file,
    // which never meets a PUT of the same name).
    Result<std::string> Complete(std::string_view key, std::string_view name) const;
    Result<void> RemovePartial(std::string_view name) const;
    // Whether name is a link (which no upload may pass through or replace).
    bool IsLink(std::string_view name) const;

    // Bytes an ordinary user may still write on the folder's disk.
    Result<std::uint64_t> FreeBytes() const;
    // Removes partial files left unwritten for longer than age (uploads whose
    // visitors never came back); returns how many went.
    int RemoveStalePartials(std::chrono::seconds age) const;

  private:
    explicit UploadFolder(UniqueFd folder) : folder_(std::move(folder)) {}
    UniqueFd folder_;
};

}  // namespace tarnbrook
