// The slot table: accepting connections into numbered slots, the idle sweep,
// each connection's pacer, and freeing a slot when its connection closes.
#include <cerrno>
#include <ctime>

#include "pages/http_headers.h"
#include "server/file_server.h"
#include "server/tls/opening_stream.h"

namespace tarnbrook {
namespace {

// Pending connections taken per wake-up, so one burst cannot starve the rest.
constexpr int kAcceptBurst = 64;
constexpr std::chrono::milliseconds kAcceptPause{100};

TcpConnection::Events StreamEventsFor(const std::shared_ptr<Connection>& connection) {
    // The stream reports to the connection only while it lives.
    std::weak_ptr<Connection> weak = connection;
    TcpConnection::Events events;
    events.DataArrival = [weak](std::string_view bytes) {
        if (auto c = weak.lock()) c->OnArrival(bytes);
    };
    events.ArrivalRoom = [weak] {
        auto c = weak.lock();
        return c ? c->ArrivalRoom() : std::span<char>();
    };
    events.SendProgress = [weak](std::uint64_t n) {
        if (auto c = weak.lock()) c->OnSendProgress(n);
    };
    events.SendComplete = [weak] {
        if (auto c = weak.lock()) c->OnSendComplete();
    };
    events.Close = [weak] {
        if (auto c = weak.lock()) c->OnPeerClosed();
    };
    events.InputEnded = [weak] {
        if (auto c = weak.lock()) c->OnInputEnded();
    };
    events.Error = [weak](int error) {
        if (auto c = weak.lock()) c->OnError(error);
    };
    return events;
}

}  // namespace

void FileServer::AcceptConnection() {
    if (!listener_) return;
    for (int i = 0; i < kAcceptBurst; ++i) {
        // Completions due so far come first: a connection whose answer has
        // just gone out (one accepted earlier in this burst, too, which was
        // answered at once) and which closes after it no longer counts.
        loop_.RunDeferred();
        auto accepted = AcceptPending(listener_->Fd());
        if (!accepted) {
            const int error = accepted.Error().code;
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // Out of descriptors: the pending connection would wake the loop
                // again at once. Wait a little for descriptors to come free.
                listener_->Pause();
                acceptPause_.Start(kAcceptPause);
            }
            break;
        }
        // The lowest free slot; beyond the limit, or too many from one
        // address, a connection that waits between requests (or, with the
        // server full, one that has stalled) gives its slot up first; with
        // none, the visitor is told to come back later.
        const int slot = FreeSlotFor(accepted->peerAddress);
        if (slot == 0) {
            AnswerAndClose(std::move(accepted->fd), BuildServerBusy(FormatHttpDate()));
            continue;
        }
        ++connectionsAccepted_;

        auto connection = std::make_shared<Connection>(static_cast<ConnectionServices&>(*this),
                                                       slot, accepted->peerAddress);
        slots_[slot].connection = connection;
        table_.AddConnectionRow(slot, accepted->peerAddress, std::chrono::steady_clock::now());
        if (https_) {
            // The first byte tells a handshake from a plain request.
            std::weak_ptr<Connection> weak = connection;
            auto chosen = [this, weak](Opening opening, const std::string& local) {
                const auto c = weak.lock();
                if (!c || c->IsClosed()) return;
                slots_[c->Slot()].plainHttp = opening == Opening::PlainHttp;
                slots_[c->Slot()].localAuthority = local;
            };
            connection->Attach(std::make_unique<OpeningStream>(
                loop_, std::move(accepted->fd), https_->context.ForNewConnections(),
                StreamEventsFor(connection), std::move(chosen)));
            continue;
        }
        connection->Attach(std::make_unique<TcpConnection>(loop_, std::move(accepted->fd),
                                                           StreamEventsFor(connection),
                                                           TcpConnection::Watching::WhenNeeded));
    }
}

int FileServer::FreeSlotFor(const std::string& peerAddress) {
    const auto now = std::chrono::steady_clock::now();
    // A trusted proxy's client is counted once its request names it.
    if (!FromTrustedProxy(peerAddress) &&
        table_.TooManyFromAddress(peerAddress, settings_.MaxConnectionsPerAddress)) {
        const auto own = table_.SlotToGiveUp(now, options_.sweepSecond, peerAddress, false);
        if (!own) return 0;
        slots_[*own].connection->Close();
    }
    const auto lowest = [this] {
        int slot = 1;
        while (slot < static_cast<int>(slots_.size()) && slots_[slot].connection) ++slot;
        return slot;
    };
    int slot = lowest();
    if (slot > settings_.MaxConnections || slot >= static_cast<int>(slots_.size())) {
        const auto any = table_.SlotToGiveUp(now, options_.sweepSecond, std::nullopt, true);
        if (!any) return 0;
        slots_[*any].connection->Close();
        slot = lowest();
    }
    return slot;
}

void FileServer::AnswerEnded(Connection& connection) {
    ++requestsAnswered_;
    // An upload's line counts the bytes it brought.
    const std::uint64_t bytes = connection.BodyBytesReceived() > 0 ? connection.BodyBytesReceived()
                                                                   : connection.BytesSent();
    std::string line = FormatAccessLine(connection.Address(), connection.Method(),
                                        connection.Target(), connection.Status(), bytes);
    if (!connection.AccessNote().empty()) line.append(" ").append(connection.AccessNote());
    owner_.AccessLine(line);
}

void FileServer::WaitingForRequest(Connection& connection) {
    table_.MarkIdle(connection.Slot(), std::chrono::steady_clock::now());
}

void FileServer::RequestBegun(Connection& connection) {
    table_.MarkRequestBegun(connection.Slot(), std::chrono::steady_clock::now());
}

void FileServer::Closed(Connection& connection) {
    const int slot = connection.Slot();
    table_.RemoveConnectionRow(slot);
    // Freed at a safe point: the connection's own handler may be on the stack.
    loop_.Defer([gone = std::make_shared<Slot>(std::move(slots_[slot]))] {});
    slots_[slot] = Slot{};
}

void FileServer::CheckCertificateRenewal() {
    if (!https_) return;
    CertificateChange change = https_->watch.Check(std::time(nullptr));
    if (change.renewed) {
        const std::string problem = https_->context.UsePair(*change.renewed);
        if (problem.empty()) {
            owner_.AccessLine("HTTPS: the renewed certificate is in use for new connections: " +
                              DescriptionLine(DescribeCertificate(*change.renewed->certificate)) +
                              ".");
            return;
        }
        change.refusal = "The new certificate was not taken, the one in use stays: " + problem;
    }
    if (!change.refusal.empty()) owner_.AccessLine("HTTPS: " + change.refusal);
}

void FileServer::SweepIdleConnections() {
    CheckCertificateRenewal();
    // A body's bytes that wait below its read mark are taken first: a sender
    // that paused is heard within one sweep, and is not idle.
    for (const Slot& slot : slots_) {
        if (const std::shared_ptr<Connection> connection = slot.connection) connection->CatchUp();
    }
    for (int slot : table_.IdleSlots(std::chrono::steady_clock::now(), options_.sweepSecond)) {
        if (slots_[slot].connection) slots_[slot].connection->Close();
    }
}

void FileServer::CloseAllConnections() {
    for (Slot& slot : slots_) {
        if (slot.connection) slot.connection->Close();
    }
}

void FileServer::StartPacer(Connection& connection, std::chrono::milliseconds interval) {
    Slot& slot = slots_[connection.Slot()];
    slot.pacer = std::make_unique<Timer>(loop_, [handle = connection.Handle()] {
        if (Connection* c = handle.Get()) c->OnPaceTick();
    });
    slot.pacer->Start(interval);
}

void FileServer::StopPacer(Connection& connection) {
    Slot& slot = slots_[connection.Slot()];
    // The pacer's own tick may be running: freed at a safe point.
    if (slot.pacer) loop_.Defer([timer = std::shared_ptr<Timer>(std::move(slot.pacer))] {});
}

void FileServer::RequestRead(Connection& connection) {
    table_.MarkRequestRead(connection.Slot(), std::chrono::steady_clock::now());
    // Each request on a kept connection names its own client (a trusted proxy).
    table_.SetClientAddress(connection.Slot(), connection.Address());
}

void FileServer::Progressed(Connection& connection) {
    table_.MarkProgress(connection.Slot(), std::chrono::steady_clock::now());
}

void FileServer::SetRemark(Connection& connection, std::string_view remark) {
    table_.SetConnectionRemark(connection.Slot(), remark);
}

}  // namespace tarnbrook
