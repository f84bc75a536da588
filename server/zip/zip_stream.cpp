/*
 * Produces the archive's bytes [first, end) in chunks. Each call finds the piece at the current
 * position with the layout and either rebuilds that record or reads file bytes, then copies only
 * the slice that fits. A file read from its first byte has its CRC computed as it goes. That CRC
 * fills the slot its descriptor and central header read later, and is also stored in the shared
 * cache.
 */
#include "server/zip/zip_stream.h"

#include <zlib.h>

#include <algorithm>

#include "server/zip/zip_entry_file.h"

namespace tarnbrook {

ZipCrcKey CrcKeyOf(const ZipEntry& entry) {
    // Size and modification time are part of the key, so a rewritten file gets a new key even when
    // it keeps its inode.
    return {entry.device, entry.inode, entry.size, entry.modifiedNs};
}

ZipStream::ZipStream(std::shared_ptr<const ZipLayout> layout,
                     std::vector<std::optional<std::uint32_t>> crcs, std::uint64_t first,
                     std::uint64_t end, std::shared_ptr<ZipCrcCache> cache)
    : layout_(std::move(layout)),
      crcs_(std::move(crcs)),
      position_(first),
      end_(std::min(end, layout_->size)),
      cache_(std::move(cache)) {
    // The vector is sized to the entry count whatever the caller passed, so entry indexes never
    // run past it.
    crcs_.resize(layout_->entries.size());
    // Nothing to compute for folders and empty files.
    for (std::size_t k = 0; k < crcs_.size(); ++k) {
        // The CRC-32 of zero bytes is 0, and folders are written with 0 as well.
        if (layout_->entries[k].size == 0) crcs_[k] = 0;
    }
}

std::optional<std::string> ZipStream::Next(std::size_t maxBytes) {
    using Kind = ZipPiece::Kind;
    std::string out;
    while (out.size() < maxBytes && position_ < end_) {
        const ZipPiece piece = ZipPieceAt(*layout_, position_);
        // The room is the smallest of what the chunk, the piece and the part still allow. With
        // maxBytes 65536, 100 bytes already out, and 30 bytes left in the piece, the room is 30.
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(
            {maxBytes - out.size(), piece.End() - position_, end_ - position_}));
        if (piece.kind == Kind::FileData) {
            if (!AppendFileData(piece, room, out)) return std::nullopt;
            continue;
        }
        std::string text;
        switch (piece.kind) {
            case Kind::LocalHeader:
                text = ZipLocalHeader(*layout_, piece.entry);
                break;
            case Kind::Descriptor:
            case Kind::CentralHeader: {
                const std::optional<std::uint32_t> crc = crcs_[piece.entry];
                if (!crc) return std::nullopt;  // never guessed
                text = piece.kind == Kind::Descriptor
                           ? ZipDescriptor(*layout_, piece.entry, *crc)
                           : ZipCentralHeader(*layout_, piece.entry, *crc);
                break;
            }
            case Kind::End:
                text = ZipEndRecords(*layout_);
                break;
            case Kind::FileData:
                break;
        }
        // Each record is rebuilt whole and only the slice from the position onward is copied. A
        // part starting 10 bytes into a local header therefore sends that header from its eleventh
        // byte.
        out.append(text, static_cast<std::size_t>(position_ - piece.start), room);
        position_ += room;
    }
    return out;
}

bool ZipStream::AppendFileData(const ZipPiece& piece, std::size_t room, std::string& out) {
    const ZipEntry& entry = layout_->entries[piece.entry];
    const std::uint64_t offset = position_ - piece.start;
    // The file is opened on the first data piece of its entry in this stream. Its CRC can only be
    // computed when the stream starts at data offset 0; a part that begins mid-file gets that CRC
    // from crcs_ instead.
    if (openEntry_ != piece.entry) {
        file_ = OpenEntryFile(entry);
        if (!file_) return false;
        openEntry_ = piece.entry;
        crcFromStart_ = offset == 0;
        // zlib's crc32 with a null buffer returns the starting value for a new CRC.
        runningCrc_ = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
    }
    const std::size_t before = out.size();
    if (!ReadEntryBytes(file_.Get(), offset, room, out)) return false;
    if (crcFromStart_) {
        runningCrc_ = static_cast<std::uint32_t>(
            ::crc32(runningCrc_, reinterpret_cast<const Bytef*>(out.data() + before),
                    static_cast<uInt>(room)));
    }
    position_ += room;
    // The file stays open across calls until its last byte has been read.
    if (offset + room < entry.size) return true;
    // The whole file has been read: it must still be the one laid out.
    const bool unchanged = FileMatchesEntry(file_.Get(), entry);
    file_.Reset();
    // Resetting the index makes a later piece of the same entry open the file again.
    openEntry_ = static_cast<std::size_t>(-1);
    if (!unchanged) return false;
    if (crcFromStart_) {
        // This CRC fills the slot read by the entry's descriptor, which comes straight after the
        // data, and later by its central header.
        crcs_[piece.entry] = runningCrc_;
        if (cache_) cache_->Store(CrcKeyOf(entry), runningCrc_);
    }
    return true;
}

}  // namespace tarnbrook
