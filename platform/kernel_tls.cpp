/*
 * Probes kernel TLS support by building a real TCP connection over loopback to a port the kernel
 * picks, then asking for the "tls" upper layer on the client end. Each socket is closed by its
 * UniqueFd whenever the function returns.
 */
#include "platform/kernel_tls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "platform/unique_fd.h"

namespace tarnbrook {

bool KernelOffersTls() {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    // Binding to port 0 lets the kernel choose a free port; getsockname reads it back into addr
    // for connect.
    if (!listener.Valid() ||
        ::bind(listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener.Get(), 1) != 0 ||
        ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        return false;
    }
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!client.Valid() ||
        ::connect(client.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return false;
    }
    // The accepted end is held until return and not otherwise used.
    UniqueFd accepted(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    // The upper layer can be set only on a connected socket.
    return ::setsockopt(client.Get(), SOL_TCP, TCP_ULP, "tls", sizeof "tls") == 0;
}

}  // namespace tarnbrook
