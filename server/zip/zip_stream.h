// The body of a folder's archive, made piece by piece as the connection
// sends it: record bytes from the layout, file bytes read from each file
// (opened once, checked against the layout) with their CRC-32 computed as
// they go. Memory stays one chunk whatever the archive's size. A file that
// changed or vanished ends the body: the answer is cut short, never wrong.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "server/connection.h"
#include "server/zip/zip_crc_cache.h"
#include "server/zip/zip_layout.h"

namespace tarnbrook {

ZipCrcKey CrcKeyOf(const ZipEntry& entry);

class ZipStream : public DownloadBody {
  public:
    // Bytes [first, end) of the archive. crcs holds, per entry, the CRC-32s
    // known already; every one the part writes but does not compute itself
    // (ZipCrcsNeeded) must be there. CRCs computed here go into cache.
    ZipStream(std::shared_ptr<const ZipLayout> layout,
              std::vector<std::optional<std::uint32_t>> crcs, std::uint64_t first,
              std::uint64_t end, std::shared_ptr<ZipCrcCache> cache);

    std::optional<std::string> Next(std::size_t maxBytes) override;

  private:
    // Appends file bytes of entry k at position_; false when the file changed.
    bool AppendFileData(const ZipPiece& piece, std::size_t room, std::string& out);

    std::shared_ptr<const ZipLayout> layout_;
    std::vector<std::optional<std::uint32_t>> crcs_;
    std::uint64_t position_;
    std::uint64_t end_;
    std::shared_ptr<ZipCrcCache> cache_;
    // The file being sent and its CRC so far (kept only when sent from its start).
    std::size_t openEntry_ = static_cast<std::size_t>(-1);
    UniqueFd file_;
    bool crcFromStart_ = false;
    std::uint32_t runningCrc_ = 0;
};

}  // namespace tarnbrook
