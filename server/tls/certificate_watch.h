// Notices when the owner (or a renewal tool) has put a new certificate pair
// in the files, and reads it. Asked on a timer and on new connections, so a
// look must be cheap: two stat calls, and the files are read only when they
// changed. A new pair that fails the checks is refused once, with one line
// saying why, and the pair in use stays.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "server/tls/certificate_pair.h"

namespace tarnbrook {

// A file as stat(2) sees it. Writing it in place changes its size or times
// (the change time cannot be set back), writing a new file and renaming it
// over, or pointing a link elsewhere, changes the inode: a renewal shows.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
// Follows links, as reading does. Nothing when the file cannot be seen.
std::optional<FileIdentity> IdentityOf(const std::string& path);

struct CertificateChange {
    std::optional<CertificatePair> renewed;  // the new pair, to be put in use
    // Or why the changed files were refused: "The new certificate was not
    // taken, the one in use stays: the key in /k does not belong to ...".
    std::string refusal;
};

class CertificateWatch {
  public:
    CertificateWatch(std::string chainPath, std::string keyPath);

    // Reads the pair for the start, whatever was seen before. The files are
    // remembered as they were just before reading, so a change made while
    // they were read is noticed by the next Check.
    CertificateLoad Load(std::time_t now);
    // Nothing when the files are as they were last read. Otherwise reads them
    // again: the renewed pair, or why it was refused. Either way those files
    // count as seen, so a refusal is not repeated until they change again.
    CertificateChange Check(std::time_t now);

  private:
    struct Seen {
        std::optional<FileIdentity> chain;
        std::optional<FileIdentity> key;
        bool operator==(const Seen&) const = default;
    };
    Seen LookNow() const;

    std::string chainPath_;
    std::string keyPath_;
    Seen seen_;
};

}  // namespace tarnbrook
