// Accepting connections into numbered slots, the common close path, the idle
// sweep and the reactions to socket events.
#include <cerrno>

#include "server/file_server.h"
#include "server/start_checks.h"

namespace tarnbrook {
namespace {

// Pending connections taken per wake-up, so one burst cannot starve the rest.
constexpr int kAcceptBurst = 64;
constexpr std::chrono::milliseconds kAcceptPause{100};

}  // namespace

FileServer::ConnectionSlot* FileServer::Live(int slot, std::uint64_t generation) {
    ConnectionSlot& s = slots_[slot];
    return (s.InUse && s.generation == generation) ? &s : nullptr;
}

void FileServer::AcceptConnection() {
    if (!listener_) return;
    for (int i = 0; i < kAcceptBurst; ++i) {
        int error = 0;
        auto accepted = AcceptPending(listener_->Fd(), &error);
        if (!accepted) {
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // Out of descriptors: the pending connection would wake the loop
                // again at once. Wait a little for descriptors to come free.
                listener_->Pause();
                acceptPause_.Start(kAcceptPause);
            }
            break;
        }
        // The lowest free slot; beyond the limit, or too many from one
        // address, the connection is closed unanswered.
        int slot = 1;
        while (slot < static_cast<int>(slots_.size()) && slots_[slot].InUse) ++slot;
        if (slot > settings_.MaxConnections || slot >= static_cast<int>(slots_.size())) continue;
        if (table_.TooManyFromAddress(accepted->peerAddress, settings_.MaxConnectionsPerAddress))
            continue;

        ConnectionSlot& s = slots_[slot];
        const std::uint64_t generation = nextGeneration_++;
        s = ConnectionSlot{};
        s.InUse = true;
        s.generation = generation;
        s.address = accepted->peerAddress;
        TcpConnection::Events events;
        events.DataArrival = [this, slot, generation](std::string_view bytes) {
            bytesReceivedTotal_ += bytes.size();
            OnDataArrival(slot, generation, bytes);
        };
        events.SendProgress = [this, slot, generation](std::uint64_t n) {
            bytesSentTotal_ += n;  // wraps to 0 on overflow
            if (auto* live = Live(slot, generation)) live->bytesSent += n;
        };
        events.SendComplete = [this, slot, generation] { OnSendComplete(slot, generation); };
        events.Close = [this, slot, generation] {
            if (Live(slot, generation)) ReleaseSlot(slot);
        };
        events.Error = [this, slot, generation](int) { OnError(slot, generation); };
        s.socket =
            std::make_unique<TcpConnection>(loop_, std::move(accepted->fd), std::move(events));
        table_.AddConnectionRow(slot, accepted->peerAddress, std::chrono::steady_clock::now());
        // The request often arrived with the connection: no need to wait for
        // the loop to say so.
        s.socket->ReadNow();
    }
}

void FileServer::ReleaseSlot(int slot) {
    ConnectionSlot& s = slots_[slot];
    if (!s.InUse) return;
    if (s.socket) {
        s.socket->Close();
        // Freed at a safe point: its own handler may still be on the stack.
        loop_.Defer([socket = std::shared_ptr<TcpConnection>(std::move(s.socket))] {});
    }
    if (s.status != 0) {
        owner_.AccessLine(FormatAccessLine(s.address, s.method, s.target, s.status, s.bytesSent));
    }
    if (auto it = downloads_.find(s.generation); it != downloads_.end()) {
        it->second.TransferActive = false;
        // An unpaced download has no timer: end it at the next safe point.
        if (!it->second.DownloadTimer) {
            loop_.Defer([this, g = s.generation] { DownloadTick(g); });
        }
    }
    s.InUse = false;
    s.SendBusy = 0;
    s.received.clear();
    s.received.shrink_to_fit();
    table_.RemoveConnectionRow(slot);
}

void FileServer::SweepIdleConnections() {
    for (int slot : table_.IdleSlots(std::chrono::steady_clock::now(), options_.sweepSecond)) {
        ReleaseSlot(slot);
    }
}

void FileServer::OnSendComplete(int slot, std::uint64_t generation) {
    ConnectionSlot* s = Live(slot, generation);
    if (!s) return;
    s->SendBusy = 0;
    if (auto it = downloads_.find(generation);
        it != downloads_.end() && it->second.TransferActive) {
        // The pacer sends the next chunk; unpaced, it goes right away.
        if (!it->second.DownloadTimer) DownloadTick(generation);
        return;
    }
    ReleaseSlot(slot);
}

void FileServer::OnError(int slot, std::uint64_t generation) {
    ConnectionSlot* s = Live(slot, generation);
    if (!s) return;
    s->SendBusy = 0;
    if (auto it = downloads_.find(generation); it != downloads_.end()) {
        it->second.TransferActive = false;
    }
}

}  // namespace tarnbrook
