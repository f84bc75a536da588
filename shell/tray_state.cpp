/*
 * Steps the tray flash and maps menu ids to commands, using the table in the header.
 */
#include "shell/tray_state.h"

namespace tarnbrook {

bool TrayFlash::Tick() {
    if (!running_) return false;
    // With kTicks 10, ticks 1 to 9 alternate the picture, and tick 10 stops the flash on Normal.
    picture_ = picture_ == TrayPicture::Normal ? TrayPicture::Alternate : TrayPicture::Normal;
    if (++ticks_ >= kTicks) {
        running_ = false;
        picture_ = TrayPicture::Normal;
    }
    return running_;
}

TrayCommand TrayCommandOf(int id) {
    for (const auto& item : kTrayMenu) {
        if (item.id == id && !item.text.empty()) return item.command;
    }
    return TrayCommand::None;
}

}  // namespace tarnbrook
