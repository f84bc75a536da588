#include "platform/window_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/runtime_folder.h"

namespace tarnbrook {
namespace {

// The longest encoded title kept whole; longer ones are cut and hashed so that
// "/proc/self/fd/N/" + name + suffix still fits a socket address.
constexpr std::size_t kLongestWholeName = 72;
constexpr std::size_t kCutNameLength = 56;
// A caller sends a few short words; one that sends more is dropped.
constexpr std::size_t kLongestInput = 64;
// Callers are the same user's programs and leave at once; more waiting at a
// time are refused.
constexpr std::size_t kMostCallers = 16;

bool IsPlainNameByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

std::uint64_t Fnv1a64(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// A Unix socket address for name inside folder. A path too long for the
// address goes through the folder's descriptor in /proc/self/fd instead.
Result<socklen_t> SocketAddress(const std::string& folder, int folderFd, const std::string& name,
                                sockaddr_un* address) {
    static constexpr SystemError kTooLong{ENAMETOOLONG, "socket address"};
    *address = {};
    address->sun_family = AF_UNIX;
    std::string path = folder + name;
    if (path.size() >= sizeof address->sun_path) {
        if (folderFd < 0) return kTooLong;
        path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
        if (path.size() >= sizeof address->sun_path) return kTooLong;
    }
    std::memcpy(address->sun_path, path.data(), path.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
}

UniqueFd OpenFolder(const std::string& folder) {
    return UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string_view WindowCommandText(WindowCommand command) {
    switch (command) {
        case WindowCommand::Show:
            return "show";
        case WindowCommand::Raise:
            return "raise";
        case WindowCommand::Flash:
            return "flash";
    }
    return "";
}

std::optional<WindowCommand> ParseWindowCommand(std::string_view text) {
    for (const auto command : {WindowCommand::Show, WindowCommand::Raise, WindowCommand::Flash}) {
        if (text == WindowCommandText(command)) return command;
    }
    return std::nullopt;
}

std::string WindowSocketName(std::string_view title) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (const char c : title) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsPlainNameByte(byte)) {
            name += c;
        } else {
            name += '%';
            name += kHex[byte >> 4];
            name += kHex[byte & 15];
        }
    }
    // "." and ".." are not names of a file of their own; a leading "." would hide it.
    if (!name.empty() && name.front() == '.') name.replace(0, 1, "%2E");
    if (name.size() <= kLongestWholeName) return name;
    std::size_t cut = kCutNameLength;
    // Never cut inside a "%XX".
    if (name[cut - 1] == '%')
        cut -= 1;
    else if (name[cut - 2] == '%')
        cut -= 2;
    std::string hashed = name.substr(0, cut) + "~";
    const std::uint64_t hash = Fnv1a64(title);
    for (int shift = 60; shift >= 0; shift -= 4) hashed += kHex[(hash >> shift) & 15];
    return hashed;
}

Result<WindowDirectory> WindowDirectory::Open() {
    const auto runtime = RuntimeFolder();
    if (!runtime) return runtime.Error();
    return OpenIn(*runtime);
}

Result<WindowDirectory> WindowDirectory::OpenIn(const std::string& runtimeFolder) {
    std::string folder = runtimeFolder;
    if (!folder.ends_with('/')) folder += '/';
    folder += "windows/";
    if (auto made = EnsurePrivateFolder(folder); !made) return made.Error();
    return WindowDirectory(std::move(folder));
}

Result<UniqueFd> WindowDirectory::Connect(std::string_view title) const {
    const UniqueFd folderFd = OpenFolder(folder_);
    sockaddr_un address;
    const auto length =
        SocketAddress(folder_, folderFd.Get(), WindowSocketName(title) + ".socket", &address);
    if (!length) return length.Error();
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return LastError("socket");
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), *length) != 0) {
        return LastError("connect");
    }
    return fd;
}

bool WindowDirectory::Find(std::string_view title) const {
    const auto connected = Connect(title);
    // A full backlog means the owner is there but slow to take callers.
    return connected || connected.Error().code == EAGAIN;
}

Result<void> WindowDirectory::Send(std::string_view title,
                                   const std::vector<WindowCommand>& commands) const {
    const auto connected = Connect(title);
    if (!connected) return connected.Error();
    std::string lines;
    for (const auto command : commands) {
        lines += WindowCommandText(command);
        lines += '\n';
    }
    // A fresh socket's buffer takes a few short lines at once.
    const ssize_t sent = ::send(connected->Get(), lines.data(), lines.size(), MSG_NOSIGNAL);
    if (sent < 0) return LastError("send");
    if (sent != static_cast<ssize_t>(lines.size())) return SystemError{EAGAIN, "send"};
    return {};
}

WindowRegistration::WindowRegistration(EventLoop& loop, const WindowDirectory& directory,
                                       std::string title, CommandHandler onCommand)
    : loop_(loop),
      title_(std::move(title)),
      socketName_(WindowSocketName(title_) + ".socket"),
      lockName_(WindowSocketName(title_) + ".lock"),
      onCommand_(std::move(onCommand)) {
    const auto registered = Register(directory);
    if (registered) {
        outcome_ = *registered;
    } else {
        outcome_ = Outcome::Failed;
        failure_ = registered.Error();
    }
    if (outcome_ != Outcome::Registered) {
        if (listenWatch_ != 0) loop_.Unwatch(listenWatch_);
        listenWatch_ = 0;
        // A socket bound before a later step failed is no one's.
        if (socketInode_ != 0) ::unlinkat(folder_.Get(), socketName_.c_str(), 0);
        listener_.Reset();
        lock_.Reset();
    }
}

Result<WindowRegistration::Outcome> WindowRegistration::Register(const WindowDirectory& directory) {
    folder_ = OpenFolder(directory.Folder());
    if (!folder_.Valid()) return LastError("open");

    // The lock decides who holds the title. A lock file that was replaced
    // between open and lock (its holder gave it up meanwhile) is opened again.
    bool locked = false;
    for (int attempt = 0; attempt < 4 && !locked; ++attempt) {
        lock_.Reset(::openat(folder_.Get(), lockName_.c_str(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!lock_.Valid()) return LastError("openat");
        if (::flock(lock_.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return Outcome::TitleTaken;
            return LastError("flock");
        }
        struct stat held {};
        struct stat named {};
        locked = ::fstat(lock_.Get(), &held) == 0 &&
                 ::fstatat(folder_.Get(), lockName_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                 SameFile(held, named);
    }
    // The lock file kept being replaced under it.
    if (!locked) return SystemError{EAGAIN, "flock"};

    // Someone still answering under the title keeps it, lock or not.
    if (directory.Find(title_)) return Outcome::TitleTaken;
    // Whatever socket file is left belongs to a program that ended without
    // giving the title up.
    ::unlinkat(folder_.Get(), socketName_.c_str(), 0);

    sockaddr_un address;
    const auto length = SocketAddress(directory.Folder(), folder_.Get(), socketName_, &address);
    if (!length) return length.Error();
    listener_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener_.Valid()) return LastError("socket");
    if (::bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address), *length) != 0) {
        return LastError("bind");
    }
    struct stat bound {};
    if (::fstatat(folder_.Get(), socketName_.c_str(), &bound, AT_SYMLINK_NOFOLLOW) != 0) {
        return LastError("fstatat");
    }
    socketInode_ = bound.st_ino;
    socketDevice_ = bound.st_dev;
    ::fchmodat(folder_.Get(), socketName_.c_str(), 0600, 0);
    if (::listen(listener_.Get(), 16) != 0) return LastError("listen");
    listenWatch_ =
        loop_.Watch(listener_.Get(), EPOLLIN, [this](std::uint32_t) { AcceptCallers(); });
    if (listenWatch_ == 0) return LastError("epoll_ctl");
    return Outcome::Registered;
}

WindowRegistration::~WindowRegistration() {
    for (auto& [id, caller] : callers_) loop_.Unwatch(caller.watch);
    callers_.clear();
    if (listenWatch_ != 0) loop_.Unwatch(listenWatch_);
    if (outcome_ != Outcome::Registered) return;
    struct stat named {};
    if (::fstatat(folder_.Get(), socketName_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == socketInode_ && named.st_dev == socketDevice_) {
        ::unlinkat(folder_.Get(), socketName_.c_str(), 0);
    }
    // Removed while still locked; a program that opened the old file meanwhile
    // sees it replaced and opens the new one.
    ::unlinkat(folder_.Get(), lockName_.c_str(), 0);
}

void WindowRegistration::AcceptCallers() {
    for (;;) {
        UniqueFd fd(::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.Valid()) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // Only this user's programs may speak to the window.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
            continue;
        }
        if (callers_.size() >= kMostCallers) continue;
        const std::uint64_t id = nextCaller_++;
        Caller& caller = callers_[id];
        caller.fd = std::move(fd);
        caller.watch = loop_.Watch(caller.fd.Get(), EPOLLIN | EPOLLRDHUP,
                                   [this, id](std::uint32_t) { ReadCaller(id); });
        if (caller.watch == 0) callers_.erase(id);
    }
}

void WindowRegistration::ReadCaller(std::uint64_t id) {
    auto it = callers_.find(id);
    if (it == callers_.end()) return;
    Caller& caller = it->second;
    bool ended = false;
    char buffer[kLongestInput];
    for (;;) {
        const ssize_t got = ::read(caller.fd.Get(), buffer, sizeof buffer);
        if (got > 0) {
            caller.input.append(buffer, static_cast<std::size_t>(got));
            if (caller.input.size() > kLongestInput) break;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // End of input, an error, or nothing more for now.
        ended = got == 0 || errno != EAGAIN;
        break;
    }
    // A caller that sends more than a few commands is dropped unheard.
    if (caller.input.size() > kLongestInput) {
        loop_.Unwatch(caller.watch);
        callers_.erase(it);
        return;
    }
    std::vector<WindowCommand> commands;
    std::string_view input = caller.input;
    for (auto lineEnd = input.find('\n'); lineEnd != std::string_view::npos;
         lineEnd = input.find('\n')) {
        if (const auto command = ParseWindowCommand(input.substr(0, lineEnd))) {
            commands.push_back(*command);
        }
        input.remove_prefix(lineEnd + 1);
    }
    // The last line may come without its line end.
    if (ended) {
        if (const auto command = ParseWindowCommand(input)) commands.push_back(*command);
        input = {};
    }
    caller.input.erase(0, caller.input.size() - input.size());
    if (ended) {
        loop_.Unwatch(caller.watch);
        callers_.erase(it);
    }
    // A copy: the handler may give the registration up.
    const CommandHandler handler = onCommand_;
    for (const auto command : commands) {
        if (handler) handler(command);
    }
}

}  // namespace tarnbrook
