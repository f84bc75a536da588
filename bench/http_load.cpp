// A single-threaded HTTP load generator for loopback benchmarks.
//
// Keeps C connections open at once; each sends one request with
// "Connection: close", reads until the server closes, and is replaced by a
// new connection. The run ends after a duration or a number of requests
// (never later than --max-seconds) and prints one JSON line: requests/s,
// bytes/s received (headers and bodies), errors, status counts and latency
// percentiles measured from the start of the connect to the server's close.
// A run that met errors or statuses outside --expect is "flagged".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long a response header block may grow before the answer is counted as
// malformed.
constexpr std::size_t kHeaderLimit = 65536;
// Bytes read per connection per wake-up, so one fast download cannot starve
// the other connections.
constexpr std::size_t kReadBudget = 1 << 20;
// One scratch buffer shared by every connection; a single recv never asks for more than this, so
// the 1 MiB budget takes several calls.
constexpr std::size_t kReadBuffer = 256 * 1024;

// Run settings; ParseOptions later rejects out-of-range values and giving both or neither of
// duration and requests.
struct Options {
    std::string address = "127.0.0.1";
    int port = 0;
    std::string path = "/";
    std::vector<std::string> headers;
    int concurrency = 10;
    double duration = 0;         // seconds; 0: run by request count
    std::uint64_t requests = 0;  // 0: run by duration
    std::vector<std::string> sources;
    // A given --expect replaces this list rather than adding to it.
    std::vector<int> expect{200};
    double timeout = 60;      // per connection, seconds
    double maxSeconds = 900;  // the whole run, seconds
    double readRate = 0;      // bytes per second per connection; 0: as fast as possible
    std::string label;
};

constexpr std::string_view kUsage =
    "usage: http_load --port N [--address A] [--path P] [--header 'Name: value']...\n"
    "                 [--concurrency C] (--duration S | --requests N)\n"
    "                 [--source 127.0.0.N[,127.0.0.M...]] [--expect 200[,206...]]\n"
    "                 [--timeout S] [--max-seconds S] [--read-rate BYTES_PER_S] [--label L]\n";

// Empty pieces are dropped, so "a,,b," yields {"a","b"} and an empty text yields no parts.
std::vector<std::string> SplitCommas(std::string_view text) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        if (!part.empty()) parts.emplace_back(part);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return parts;
}

// The whole text must parse; trailing characters, an empty text or an out-of-range value give
// nullopt, and std::from_chars accepts no leading '+' or whitespace.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Reads strict name/value pairs, so every option needs a value; a repeated option overrides the
// earlier one except --header, which accumulates. Relies on *error arriving empty, since the final
// test only checks whether it was set.
std::optional<Options> ParseOptions(std::span<char*> args, std::string* error) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view name = args[i];
        if (i + 1 >= args.size()) {
            *error = "missing value after " + std::string(name);
            return std::nullopt;
        }
        const std::string_view value = args[++i];
        bool ok = true;
        // Stores the parsed value only on success; otherwise clears ok so the bad value is
        // reported after the branch.
        auto set = [&ok](auto& target, auto parsed) {
            if (parsed) {
                target = *parsed;
            } else {
                ok = false;
            }
        };
        if (name == "--address") {
            o.address = value;
        } else if (name == "--port") {
            set(o.port, ParseNumber<int>(value));
        } else if (name == "--path") {
            o.path = value;
        } else if (name == "--header") {
            o.headers.emplace_back(value);
        } else if (name == "--concurrency") {
            set(o.concurrency, ParseNumber<int>(value));
        } else if (name == "--duration") {
            set(o.duration, ParseNumber<double>(value));
        } else if (name == "--requests") {
            set(o.requests, ParseNumber<std::uint64_t>(value));
        } else if (name == "--source") {
            o.sources = SplitCommas(value);
        } else if (name == "--expect") {
            o.expect.clear();
            // Any code that fails to parse makes the whole option fail, even though the good codes
            // are still appended.
            for (const std::string& code : SplitCommas(value)) {
                const auto parsed = ParseNumber<int>(code);
                if (!parsed) ok = false;
                if (parsed) o.expect.push_back(*parsed);
            }
        } else if (name == "--timeout") {
            set(o.timeout, ParseNumber<double>(value));
        } else if (name == "--max-seconds") {
            set(o.maxSeconds, ParseNumber<double>(value));
        } else if (name == "--read-rate") {
            set(o.readRate, ParseNumber<double>(value));
        } else if (name == "--label") {
            o.label = value;
        } else {
            *error = "unknown option " + std::string(name);
            return std::nullopt;
        }
        if (!ok) {
            *error = "bad value for " + std::string(name) + ": " + std::string(value);
            return std::nullopt;
        }
    }
    // These checks run after all pairs; each failing one overwrites *error, so when several fail
    // the message names the last.
    if (o.port <= 0 || o.port > 65535) *error = "--port must be 1..65535";
    if (o.concurrency <= 0 || o.concurrency > 10000) *error = "--concurrency must be 1..10000";
    // True when both or neither are positive: --duration 10 --requests 5 fails, and so does giving
    // neither.
    if ((o.duration > 0) == (o.requests > 0)) *error = "give exactly one of --duration, --requests";
    if (o.timeout <= 0 || o.maxSeconds <= 0) *error = "--timeout and --max-seconds must be > 0";
    if (!error->empty()) return std::nullopt;
    return o;
}

// The one request every connection sends; path and headers go in verbatim, and "Connection: close"
// makes the server's close the end of the response, which Read relies on.
std::string BuildRequest(const Options& o) {
    std::string text = "GET " + o.path + " HTTP/1.1\r\nHost: localhost\r\n";
    for (const std::string& header : o.headers) text += header + "\r\n";
    text += "Connection: close\r\n\r\n";
    return text;
}

// The status code of a response's first line ("HTTP/1.1 200 OK"), or nothing
// when the line is not a status line.
std::optional<int> StatusOf(std::string_view head) {
    // "HTTP/1.1 200 OK" has its space at 8 and is at least 12 long, so the three characters from 9
    // give 200; anything after those three is not checked.
    if (!head.starts_with("HTTP/")) return std::nullopt;
    const std::size_t space = head.find(' ');
    if (space == std::string_view::npos || head.size() < space + 4) return std::nullopt;
    return ParseNumber<int>(head.substr(space + 1, 3));
}

// Nearest-rank percentile of sorted samples.
std::uint64_t Percentile(const std::vector<std::uint64_t>& sorted, double p) {
    if (sorted.empty()) return 0;
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Move-only owner of one descriptor; -1 means none, Reset and the destructor close it, and a
// moved-from Fd holds -1.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // The self-move check stops Reset from closing the descriptor about to be taken over.
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// Connect covers socket, bind, connect and epoll registration failures; Reset a send error or a
// recv error after data; NoAnswer a close or error before any byte; BadAnswer a missing or
// unparsable status line; Timeout comes from ExpireSlow.
enum class ErrorKind { Connect, Reset, Timeout, NoAnswer, BadAnswer };

// completed, statuses and latencyUs count only answers that end inside the duration window, while
// bytes counts everything received.
struct Results {
    std::uint64_t completed = 0;
    std::uint64_t bytes = 0;  // every byte received, in-flight connections included
    // Bytes after the header block, including those that arrived in the same read as its end.
    std::uint64_t bodyBytes = 0;
    std::map<int, std::uint64_t> statuses;
    std::map<ErrorKind, std::uint64_t> errors;
    std::vector<std::uint64_t> latencyUs;
    std::uint64_t abandoned = 0;  // still open when the run ended
};

// State of one slot; the slot index is the epoll user data, and Open overwrites the whole struct
// for each new connection.
struct Connection {
    Fd fd;
    bool connected = false;
    Clock::time_point started;
    std::size_t requestSent = 0;
    std::string head;  // response bytes until the header block ends
    bool headDone = false;
    // 0 means no status was parsed; combined with headDone it marks a BadAnswer.
    int status = 0;
    std::uint64_t received = 0;
    double allowance = 0;  // bytes this connection may read now (rate-limited runs)
    bool paused = false;
};

// Drives every connection from one epoll instance in one thread; Valid must succeed before Run,
// and Print reports after Run.
class LoadRun {
  public:
    // The inet_pton results are ignored here; Valid parses the same strings again and reports
    // failures.
    explicit LoadRun(const Options& options)
        : o_(options),
          request_(BuildRequest(options)),
          epoll_(::epoll_create1(EPOLL_CLOEXEC)),
          connections_(static_cast<std::size_t>(options.concurrency)),
          buffer_(kReadBuffer) {
        target_.sin_family = AF_INET;
        target_.sin_port = htons(static_cast<std::uint16_t>(o_.port));
        ::inet_pton(AF_INET, o_.address.c_str(), &target_.sin_addr);
        for (const std::string& s : o_.sources) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            ::inet_pton(AF_INET, s.c_str(), &a.sin_addr);
            sources_.push_back(a);
        }
    }

    bool Valid(std::string* error) const {
        in_addr probe{};
        if (::inet_pton(AF_INET, o_.address.c_str(), &probe) != 1) {
            *error = "bad --address " + o_.address;
            return false;
        }
        for (const std::string& s : o_.sources) {
            if (::inet_pton(AF_INET, s.c_str(), &probe) != 1) {
                *error = "bad --source " + s;
                return false;
            }
        }
        if (!epoll_) *error = std::string("epoll_create1: ") + std::strerror(errno);
        return static_cast<bool>(epoll_);
    }

    // Opens every slot, then loops until the window or hard end passes or, in request mode, until
    // every request has started and none is open. Each pass handles one batch of up to 256 events,
    // refills read allowances, expires slow connections and then reopens the slots that ended.
    void Run() {
        start_ = Clock::now();
        const Clock::time_point hardEnd = start_ + Seconds(o_.maxSeconds);
        const Clock::time_point windowEnd =
            o_.duration > 0 ? start_ + Seconds(o_.duration) : hardEnd;
        for (std::size_t i = 0; i < connections_.size(); ++i) Open(i);

        std::array<epoll_event, 256> events{};
        std::vector<std::size_t> finished;
        Clock::time_point lastRefill = start_;
        while (true) {
            const Clock::time_point now = Clock::now();
            // In request mode windowEnd equals hardEnd; in duration mode a --duration above
            // --max-seconds is cut off at hardEnd.
            if (now >= windowEnd || now >= hardEnd) break;
            if (o_.requests > 0 && started_ >= o_.requests && Active() == 0) break;
            const bool throttled = o_.readRate > 0;
            // A throttled run wakes about every 10 ms so Refill can resume paused connections
            // promptly.
            const int waitMs = throttled ? 10 : 100;
            const int n =
                ::epoll_wait(epoll_.Get(), events.data(), static_cast<int>(events.size()), waitMs);
            // With EINTR n is -1, so the event loop below does not run and the pass continues; any
            // other error ends the run.
            if (n < 0 && errno != EINTR) break;
            for (int k = 0; k < n; ++k) {
                // The slot index that Open and SetInterest stored in the event.
                const std::size_t slot = events[static_cast<std::size_t>(k)].data.u64;
                if (Handle(slot, events[static_cast<std::size_t>(k)].events)) {
                    finished.push_back(slot);
                }
            }
            const Clock::time_point after = Clock::now();
            if (throttled) {
                // E.g. 10 ms at --read-rate 100000 adds 1000 bytes per connection, subject to
                // Refill's cap.
                Refill(std::chrono::duration<double>(after - lastRefill).count());
                lastRefill = after;
            }
            // Slots already closed by Handle have no descriptor, so ExpireSlow cannot add them to
            // finished a second time.
            ExpireSlow(after, finished);
            // New connections only after the whole batch: a reused slot must
            // never receive an event that belonged to its previous socket.
            // A slot whose socket could not even be opened is retried here too.
            finished.insert(finished.end(), unopened_.begin(), unopened_.end());
            unopened_.clear();
            for (const std::size_t slot : finished) {
                // Past windowEnd ended slots stay empty, and Open itself refuses once the request
                // count is reached.
                if (after < windowEnd) Open(slot);
            }
            finished.clear();
        }
        // In duration mode the end is capped at windowEnd, so rates divide by the planned duration
        // even when the loop stops slightly later; a run cut short by hardEnd or one run by count
        // uses the actual end.
        end_ = std::min(Clock::now(), o_.duration > 0 ? windowEnd : Clock::now());
        for (Connection& c : connections_) {
            // Connections still open are counted as abandoned; their bytes stay in results_.bytes,
            // but they count as neither completed nor errors.
            if (c.fd) ++results_.abandoned;
            c.fd.Reset();
        }
    }

    // Rates divide by end_ minus start_; a status counts as unexpected when it is not in --expect,
    // and the run is flagged on any unexpected status or any error, but not on abandoned
    // connections.
    void Print() {
        std::vector<std::uint64_t>& lat = results_.latencyUs;
        std::sort(lat.begin(), lat.end());
        const double seconds = std::chrono::duration<double>(end_ - start_).count();
        std::uint64_t errors = 0;
        for (const auto& [kind, count] : results_.errors) errors += count;
        std::uint64_t unexpected = 0;
        std::string statuses;
        for (const auto& [code, count] : results_.statuses) {
            if (std::find(o_.expect.begin(), o_.expect.end(), code) == o_.expect.end()) {
                unexpected += count;
            }
            if (!statuses.empty()) statuses += ",";
            statuses += "\"" + std::to_string(code) + "\":" + std::to_string(count);
        }
        // Latencies are stored in microseconds and printed in milliseconds.
        auto ms = [&](double p) { return static_cast<double>(Percentile(lat, p)) / 1000.0; };
        auto errorCount = [&](ErrorKind k) {
            const auto it = results_.errors.find(k);
            return it == results_.errors.end() ? std::uint64_t{0} : it->second;
        };
        // A zero-length run prints rates of 0 instead of dividing by zero.
        const double perSecond = seconds > 0 ? 1.0 / seconds : 0;
        std::printf(
            "{\"label\":%s,\"path\":%s,\"concurrency\":%d,\"seconds\":%.3f,"
            "\"requests\":%llu,\"req_per_s\":%.1f,\"bytes\":%llu,\"bytes_per_s\":%.0f,"
            "\"body_bytes\":%llu,\"errors\":%llu,\"error_kinds\":{\"connect\":%llu,"
            "\"reset\":%llu,\"timeout\":%llu,\"no_answer\":%llu,\"bad_answer\":%llu},"
            "\"statuses\":{%s},\"unexpected\":%llu,\"flagged\":%s,\"abandoned\":%llu,"
            "\"latency_ms\":{\"p50\":%.3f,\"p90\":%.3f,\"p99\":%.3f,\"max\":%.3f}}\n",
            JsonString(o_.label).c_str(), JsonString(o_.path).c_str(), o_.concurrency, seconds,
            static_cast<unsigned long long>(results_.completed),
            static_cast<double>(results_.completed) * perSecond,
            static_cast<unsigned long long>(results_.bytes),
            static_cast<double>(results_.bytes) * perSecond,
            static_cast<unsigned long long>(results_.bodyBytes),
            static_cast<unsigned long long>(errors),
            static_cast<unsigned long long>(errorCount(ErrorKind::Connect)),
            static_cast<unsigned long long>(errorCount(ErrorKind::Reset)),
            static_cast<unsigned long long>(errorCount(ErrorKind::Timeout)),
            static_cast<unsigned long long>(errorCount(ErrorKind::NoAnswer)),
            static_cast<unsigned long long>(errorCount(ErrorKind::BadAnswer)), statuses.c_str(),
            static_cast<unsigned long long>(unexpected),
            unexpected > 0 || errors > 0 ? "true" : "false",
            static_cast<unsigned long long>(results_.abandoned), ms(0.50), ms(0.90), ms(0.99),
            lat.empty() ? 0.0 : static_cast<double>(lat.back()) / 1000.0);
    }

  private:
    // Fractional seconds become clock ticks, e.g. 0.5 becomes half a second's worth.
    static Clock::duration Seconds(double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    }

    // Counts slots with an open descriptor by scanning all of them; Run calls it on every pass in
    // request mode.
    std::size_t Active() const {
        return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                      [](const Connection& c) { return !!c.fd; }));
    }

    // started_ rises for every attempt, including one that fails to open, so failures use up the
    // request count. The start time is taken before socket(), so latency includes the connect.
    void Open(std::size_t slot) {
        if (o_.requests > 0 && started_ >= o_.requests) return;
        ++started_;
        Connection& c = connections_[slot];
        c = Connection{};
        c.started = Clock::now();
        c.allowance = InitialAllowance();
        // Non-blocking, so connect normally returns EINPROGRESS and its completion arrives later
        // as EPOLLOUT.
        c.fd = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!c.fd) {
            FailToOpen(slot);
            return;
        }
        if (!sources_.empty()) {
            // The port is picked at connect time, so many sources can share the
            // ephemeral range without exhausting it at bind time.
            const int one = 1;
            ::setsockopt(c.fd.Get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
            // Sources are chosen by slot index, so a slot always uses the same one: with 3
            // sources, slot 4 uses sources_[1].
            const sockaddr_in& source = sources_[slot % sources_.size()];
            if (::bind(c.fd.Get(), reinterpret_cast<const sockaddr*>(&source), sizeof source) !=
                0) {
                FailToOpen(slot);
                return;
            }
        }
        // Immediate success and EINPROGRESS both go on to registration; Handle checks the outcome
        // with SO_ERROR.
        if (::connect(c.fd.Get(), reinterpret_cast<const sockaddr*>(&target_), sizeof target_) !=
                0 &&
            errno != EINPROGRESS) {
            FailToOpen(slot);
            return;
        }
        epoll_event ev{};
        // EPOLLOUT reports both the connect's completion and room to send the request; the
        // registration is level-triggered.
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.u64 = slot;
        if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, c.fd.Get(), &ev) != 0) {
            FailToOpen(slot);
        }
    }

    // A new connection starts with a tenth of a second's bytes, the same as Refill's cap;
    // unthrottled runs never read allowance.
    double InitialAllowance() const { return o_.readRate > 0 ? o_.readRate / 10 : 0; }

    // Closing the socket's only descriptor also drops it from the epoll set, so later batches
    // carry no events for it.
    void Fail(std::size_t slot, ErrorKind kind) {
        ++results_.errors[kind];
        connections_[slot].fd.Reset();
    }

    // A slot that failed inside Open gets no epoll event, so it is queued for Run to retry after
    // the current batch.
    void FailToOpen(std::size_t slot) {
        Fail(slot, ErrorKind::Connect);
        unopened_.push_back(slot);
    }

    // Handles one event; returns true when the slot's connection has ended.
    bool Handle(std::size_t slot, std::uint32_t events) {
        Connection& c = connections_[slot];
        // An event for a slot with no open socket is ignored and not reported as ended.
        if (!c.fd) return false;
        // The first writable, error or hangup event after connect: SO_ERROR tells whether the
        // connect succeeded.
        if (!c.connected && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(c.fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) {
                Fail(slot, ErrorKind::Connect);
                return true;
            }
            c.connected = true;
        }
        // Partial sends advance requestSent and continue on the next EPOLLOUT; MSG_NOSIGNAL turns
        // a closed peer into EPIPE instead of SIGPIPE.
        if (c.connected && c.requestSent < request_.size() && (events & EPOLLOUT)) {
            const ssize_t n = ::send(c.fd.Get(), request_.data() + c.requestSent,
                                     request_.size() - c.requestSent, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN) {
                Fail(slot, ErrorKind::Reset);
                return true;
            }
            if (n > 0) c.requestSent += static_cast<std::size_t>(n);
            // Once the whole request is out, EPOLLOUT is dropped so level-triggered writability
            // stops waking the loop.
            if (c.requestSent == request_.size()) SetInterest(slot, EPOLLIN);
        }
        // Errors and hangups also go to Read, so recv reports the close (0) or the error code.
        if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) return Read(slot);
        return false;
    }

    // Reads until kReadBudget bytes are used, recv would block or the server closes; returns true
    // only when the connection ended, whether it completed or failed.
    bool Read(std::size_t slot) {
        Connection& c = connections_[slot];
        std::size_t budget = kReadBudget;
        while (budget > 0) {
            // Under a read rate the request is also cut to the whole bytes allowed: an allowance
            // of 1500.7 allows at most 1500.
            std::size_t want = std::min(budget, buffer_.size());
            if (o_.readRate > 0) {
                // With less than one byte allowed, the socket's interest is cleared and the slot
                // marked paused; Refill restores EPOLLIN later.
                if (c.allowance < 1) {
                    c.paused = true;
                    SetInterest(slot, 0);
                    return false;
                }
                want = std::min(want, static_cast<std::size_t>(c.allowance));
            }
            const ssize_t n = ::recv(c.fd.Get(), buffer_.data(), want, 0);
            // recv returning 0 is the server's close, which ends a Connection: close response.
            if (n == 0) return Complete(slot);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) return false;
                // An error after some data counts as Reset, and one before any byte as NoAnswer.
                Fail(slot, c.received > 0 ? ErrorKind::Reset : ErrorKind::NoAnswer);
                return true;
            }
            const auto got = static_cast<std::size_t>(n);
            budget -= got;
            if (o_.readRate > 0) c.allowance -= static_cast<double>(got);
            c.received += got;
            results_.bytes += got;
            if (c.headDone) {
                results_.bodyBytes += got;
            } else {
                TakeHead(c, std::string_view(buffer_.data(), got));
            }
            // A header block that ended without a parsable status, or grew past the limit, fails
            // at once instead of reading the rest.
            if (c.headDone && c.status == 0) {
                Fail(slot, ErrorKind::BadAnswer);
                return true;
            }
        }
        return false;
    }

    // Searching from three bytes before the new data finds a terminator split across reads: if
    // head was 100 bytes ending in "\r\n\r", the search starts at 97. Once found, the first line
    // gives the status, bytes past the terminator count as body, and the stored head is freed.
    void TakeHead(Connection& c, std::string_view bytes) {
        const std::size_t before = c.head.size();
        c.head.append(bytes);
        const std::size_t end = c.head.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
        if (end == std::string::npos) {
            // Past kHeaderLimit with no terminator, the head is marked done with status 0, which
            // Read turns into BadAnswer.
            if (c.head.size() > kHeaderLimit) c.headDone = true;  // status stays 0
            return;
        }
        c.headDone = true;
        c.status = StatusOf(c.head).value_or(0);
        results_.bodyBytes += c.head.size() - (end + 4);
        c.head.clear();
        c.head.shrink_to_fit();
    }

    // Called on the server's close; always returns true, so the slot is reopened.
    bool Complete(std::size_t slot) {
        Connection& c = connections_[slot];
        if (c.received == 0) {
            Fail(slot, ErrorKind::NoAnswer);
            return true;
        }
        if (!c.headDone || c.status == 0) {
            Fail(slot, ErrorKind::BadAnswer);
            return true;
        }
        const Clock::time_point now = Clock::now();
        // Only answers that end inside the measured window count.
        if (o_.duration <= 0 || now <= start_ + Seconds(o_.duration)) {
            ++results_.completed;
            ++results_.statuses[c.status];
            // Latency runs from before socket() to the close, in microseconds.
            results_.latencyUs.push_back(static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(now - c.started).count()));
        }
        c.fd.Reset();
        return true;
    }

    // EPOLL_CTL_MOD replaces the whole event, so the slot index is stored again; the call's result
    // is not checked.
    void SetInterest(std::size_t slot, std::uint32_t events) {
        epoll_event ev{};
        ev.events = events;
        ev.data.u64 = slot;
        ::epoll_ctl(epoll_.Get(), EPOLL_CTL_MOD, connections_[slot].fd.Get(), &ev);
    }

    // Rate-limited runs: every connection earns readRate bytes per second, up
    // to a tenth of a second's worth, and paused ones resume.
    void Refill(double elapsed) {
        // The cap is a tenth of a second's worth: --read-rate 50000 allows at most 5000 bytes per
        // connection at once.
        const double cap = o_.readRate / 10;
        for (std::size_t slot = 0; slot < connections_.size(); ++slot) {
            Connection& c = connections_[slot];
            if (!c.fd) continue;
            c.allowance = std::min(cap, c.allowance + o_.readRate * elapsed);
            if (c.paused && c.allowance >= 1) {
                c.paused = false;
                SetInterest(slot, EPOLLIN);
            }
        }
    }

    // The timeout counts from c.started and covers connect, send and the whole download, not idle
    // time: with --timeout 60, a connection started 61 s ago fails even while data is still
    // arriving.
    void ExpireSlow(Clock::time_point now, std::vector<std::size_t>& finished) {
        const Clock::duration limit = Seconds(o_.timeout);
        for (std::size_t slot = 0; slot < connections_.size(); ++slot) {
            Connection& c = connections_[slot];
            if (c.fd && now - c.started > limit) {
                Fail(slot, ErrorKind::Timeout);
                finished.push_back(slot);
            }
        }
    }

    // A reference, so the Options given to the constructor must outlive the LoadRun; in main they
    // do.
    const Options& o_;
    const std::string request_;
    Fd epoll_;
    sockaddr_in target_{};
    std::vector<sockaddr_in> sources_;
    std::vector<Connection> connections_;
    // Received data is only counted, not kept, apart from header bytes copied into head.
    std::vector<char> buffer_;
    // Slots whose Open failed; Run adds them to the next pass's reopen list.
    std::vector<std::size_t> unopened_;
    // Counts Open calls that got past the request-count check.
    std::uint64_t started_ = 0;
    Clock::time_point start_;
    Clock::time_point end_;
    Results results_;
};

}  // namespace

// Exits with 2 on bad options or failed setup, and with 0 after any run, flagged or not; the JSON
// "flagged" field carries the outcome.
int main(int argc, char** argv) {
    std::string error;
    const std::optional<Options> options =
        ParseOptions(std::span<char*>(argv + 1, static_cast<std::size_t>(argc - 1)), &error);
    if (!options) {
        // kUsage is a string_view, so it is printed by length with %.*s.
        std::fprintf(stderr, "http_load: %s\n%.*s", error.c_str(), static_cast<int>(kUsage.size()),
                     kUsage.data());
        return 2;
    }
    LoadRun run(*options);
    if (!run.Valid(&error)) {
        std::fprintf(stderr, "http_load: %s\n", error.c_str());
        return 2;
    }
    run.Run();
    run.Print();
    return 0;
}
