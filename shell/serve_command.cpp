/*
 * Implements the windowless serve command. It turns the options read from the command line into
 * ServeArguments and chooses the program folder. RunServe then builds a FileServer on an EventLoop
 * that stops when a stop signal arrives. The start is checked step by step (certificate pair,
 * listening, upload folder), and any failure prints one line to standard error and returns 1.
 * After a successful start it prints the URLs, registers the service's window title, opens the
 * router port if asked, and flushes access lines on a timer until the loop stops. The exit
 * sequence then stops the server, drops the router mapping and prints the counts.
 */
#include "shell/serve_command.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "platform/kernel_tls.h"
#include "platform/stop_signals.h"
#include "platform/tcp_socket.h"
#include "platform/window_directory.h"
#include "reach/reach_status.h"
#include "reach/router_session.h"
#include "server/file_server.h"
#include "server/http/forwarded_for.h"
#include "shell/address_list.h"
#include "shell/command_tables.h"
#include "shell/user_program_folder.h"

#ifndef TARNBROOK_SITE_ADDRESS
#define TARNBROOK_SITE_ADDRESS "http://tarnbrook.example"
#endif

namespace tarnbrook {
namespace {

// Appends "/" only when it is missing, so "/srv/x" and "/srv/x/" both give "/srv/x/".
std::string WithTrailingSlash(std::string path) {
    if (!path.ends_with('/')) path += '/';
    return path;
}

void PrintAddresses(std::string_view port, bool https) {
    const LocalAddresses found = DiscoverLocalAddresses();
    const auto plan = PlanAddressList(found.addresses, found.primary, port, false, found.ipv6);
    std::cout << "Tell this URL to your friends:\n";
    for (const auto& entry : plan.entries) {
        // Every planned entry except kRouterLookupEntry is printed as a URL line.
        if (entry != kRouterLookupEntry) {
            std::cout << "  " << ServeAddressLine(entry, https) << "\n";
        }
    }
    // Standard output is fully buffered by RunServe before this runs, so the list is pushed out
    // here instead of waiting for the flush timer.
    std::cout << std::flush;
}

// Without a window, each request's access line goes to standard output.
class ConsoleOwner : public OwnerInterface {
  public:
    // Written with an explicit length and not flushed: the line waits in the 64 KiB stdout buffer
    // until the 200 ms timer or a later flush.
    void AccessLine(std::string_view line) override {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
};

std::chrono::seconds MappingLeaseFromEnvironment() {
    // Tests shorten the router mapping's lease to see it renewed.
    if (const char* value = std::getenv("TARNBROOK_MAPPING_LEASE_S")) {
        // strtol gives 0 for text without digits, so that text, zero and negatives all keep the
        // default lease. Trailing text is ignored, so "90s" gives 90 seconds.
        const long seconds = std::strtol(value, nullptr, 10);
        if (seconds > 0) return std::chrono::seconds(seconds);
    }
    return kDefaultMappingLease;
}

std::chrono::milliseconds SweepSecondFromEnvironment() {
    // Tests shorten the idle sweep's second; the rule stays the same.
    if (const char* value = std::getenv("TARNBROOK_SWEEP_SECOND_MS")) {
        // Same reading as the lease: "250" gives 250 ms, while "", "0", "-5" or "abc" keep 1000
        // ms.
        const long ms = std::strtol(value, nullptr, 10);
        if (ms > 0) return std::chrono::milliseconds(ms);
    }
    return std::chrono::milliseconds(1000);
}

}  // namespace

std::optional<ServeArguments> ServeArgumentsOf(const std::vector<GivenOption>& given,
                                               std::string* error) {
    ServeArguments parsed;
    // Option names not listed here are skipped. A repeated option overwrites the earlier value, so
    // the last one on the line wins.
    for (const auto& [name, value] : given) {
        if (name == "--open-port") {
            parsed.openPort = true;
        } else if (name == "--follow-outside-links") {
            parsed.followOutsideLinks = true;
        } else if (name == "--home") {
            parsed.home = value;
        } else if (name == "--port") {
            parsed.port = value;
        } else if (name == "--root") {
            parsed.root = value;
        } else if (name == "--pace") {
            char* end = nullptr;
            // end must reach the string's terminator: "12abc" stops at 'a' and is rejected, "" is
            // rejected before end is read, and only 0 to 100000 pass.
            const long pace = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || pace < 0 || pace > 100000) {
                if (error) *error = "--pace takes a whole number from 0";
                return std::nullopt;
            }
            parsed.pace = static_cast<int>(pace);
        } else if (name == "--style") {
            parsed.style = ParsePageStyle(value);
            if (!parsed.style) {
                if (error) *error = "--style takes classic or modern";
                return std::nullopt;
            }
        } else if (name == "--cert") {
            parsed.certificateFile = value;
        } else if (name == "--key") {
            parsed.keyFile = value;
        } else if (name == "--upload-folder") {
            parsed.uploadFolder = value;
        } else if (name == "--trusted-proxy") {
            // The address is stored in its canonical form, not as typed.
            const auto address = CanonicalAddress(value);
            if (!address) {
                if (error) *error = "--trusted-proxy takes an IP address, such as 127.0.0.1";
                return std::nullopt;
            }
            parsed.trustedProxy = *address;
        }
    }
    // Checked after the loop, so --cert and --key may come in either order, but giving only one of
    // them fails.
    if (parsed.certificateFile.has_value() != parsed.keyFile.has_value()) {
        if (error) *error = "--cert and --key go together: the certificate chain and its key";
        return std::nullopt;
    }
    return parsed;
}

std::optional<ServeArguments> ParseServeArguments(const std::vector<std::string>& args,
                                                  std::string* error) {
    const CommandLine line = ReadCommandLine(ServeCommand(), args);
    if (line.request != CommandLine::Request::Run) {
        // An empty problem with a non-Run request means help or the version was asked for, and the
        // caller answers those.
        if (error) *error = line.problem.empty() ? "asks for help or the version" : line.problem;
        return std::nullopt;
    }
    return ServeArgumentsOf(line.given, error);
}

std::string ServeFailureLine(StartResult result, std::string_view portBox,
                             std::string_view folderBox, std::optional<std::uint16_t> offeredPort) {
    // With 8081 offered the remedy reads "Use --port 8081 (free)."; with none it names the allowed
    // range.
    const std::string usePort = offeredPort
                                    ? "Use --port " + std::to_string(*offeredPort) + " (free)."
                                    : "Use --port with a free port from 1024 to 65535.";
    std::string cause;
    std::string remedy = usePort;
    switch (result) {
        case StartResult::Started:
            // A successful start has no failure line.
            return {};
        case StartResult::PortInUse:
            // A box that holds no valid port, such as "abc", gets NotAPortSentence instead of the
            // in-use wording.
            cause = PortInRange(PortBoxValue(portBox))
                        ? "Port number " + std::string(portBox) + " is being used by other program."
                        : NotAPortSentence(portBox);
            break;
        case StartResult::PortNeedsPrivileges:
            cause = "Port number " + std::string(portBox) + " needs privileges on Linux.";
            break;
        case StartResult::FolderMissing:
            cause = FolderNotAccessibleMessage(folderBox);
            // Only the folder failure replaces the port remedy; every other case keeps usePort.
            remedy = "Use --root with a folder that exists.";
            break;
        case StartResult::CannotListen:
            cause = "Can not start service.";
            break;
    }
    std::string line = "tarnbrook: " + cause + " " + remedy;
    // One line, whatever the folder's name holds.
    for (char& c : line) {
        // CR and LF become spaces, so a folder name that holds them still gives a single line.
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line;
}

std::string ServeAddressLine(std::string_view entry, bool https) {
    std::string url = UrlOfEntry(entry);
    // Everything after the URL part of the entry is its mark, which is printed after the closing
    // "/".
    const std::string_view mark = entry.substr(url.size());
    if (https && url.starts_with("http://")) url.replace(0, 4, "https");
    return url + "/" + (mark.empty() ? "" : " " + std::string(mark));
}

std::string ProgramFileFolder() {
    std::error_code ec;
    // On Linux, /proc/self/exe links to the running executable. If it cannot be read, the current
    // directory is used instead.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return WithTrailingSlash(std::filesystem::current_path().string());
    return WithTrailingSlash(exe.parent_path().string());
}

std::optional<std::string> ChosenProgramFolder(const std::optional<std::string>& home,
                                               std::string* error) {
    // absolute resolves against the current directory, and lexically_normal folds "." and ".."
    // without following links: "../x" from /home/u/app gives "/home/u/x/".
    if (home) return WithTrailingSlash(std::filesystem::absolute(*home).lexically_normal());
    return DefaultProgramFolder(ProgramFileFolder(), error);
}

int RunServe(const ServeArguments& args) {
    // The stop signals are read as data from this descriptor instead of interrupting the process.
    UniqueFd signals = BlockStopSignals().ValueOr(UniqueFd());
    // Access lines are gathered and written five times a second, not one
    // write per request.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

    EventLoop loop;
    // Any readiness on the signal descriptor stops the loop, after which Run returns and the exit
    // sequence runs.
    loop.Watch(signals.Get(), EPOLLIN, [&](std::uint32_t) { loop.Stop(); });

    ConsoleOwner owner;
    ServerOptions options;
    // An installed program's own folder is read-only: it then runs from the
    // user's folder, prepared on first use.
    std::string folderError;
    // This is checked before the server exists, so the failure needs no Exit.
    const auto programFolder = ChosenProgramFolder(args.home, &folderError);
    if (!programFolder) {
        std::cerr << "tarnbrook: " << folderError << std::endl;
        return 1;
    }
    options.programFolder = *programFolder;
    options.siteAddress = TARNBROOK_SITE_ADDRESS;
    options.downloadPace = args.pace;
    options.trustedProxy = args.trustedProxy;
    options.followOutsideLinks = args.followOutsideLinks;
    options.sweepSecond = SweepSecondFromEnvironment();

    // The server is built before the HTTPS setup so that UseHttps can reach it before
    // StartService.
    FileServer server(loop, owner, options);
    // The owner's certificate is checked before anything starts: a broken
    // pair would be a promise of HTTPS that the service cannot keep.
    std::string httpsLine;
    if (args.certificateFile && args.keyFile) {
        CertificateWatch watch(*args.certificateFile, *args.keyFile);
        CertificateLoad load = watch.Load(std::time(nullptr));
        // An empty pair means the certificate or key could not be loaded, and load.problem says
        // why.
        if (!load.pair) {
            std::cerr << "tarnbrook: " << load.problem << std::endl;
            return 1;
        }
        TlsContextSetup setup = TlsContext::Make(*load.pair);
        if (!setup.context) {
            std::cerr << "tarnbrook: " << setup.problem << std::endl;
            return 1;
        }
        // The HTTPS line is built now but printed only after the URL list.
        httpsLine = "HTTPS: " + DescriptionLine(DescribeCertificate(*load.pair->certificate)) +
                    "; files go out " +
                    (KernelOffersTls() ? "with kernel TLS (SSL_sendfile)"
                                       : "through OpenSSL (this kernel has no kernel TLS)") +
                    ".";
        // The context and the watch are moved into the server, and neither local is used after
        // this.
        server.UseHttps({std::move(*setup.context), std::move(watch)});
    }
    // Only the options that were given overwrite the server's boxes; the others keep the server's
    // own values.
    if (args.port) server.PortBox = *args.port;
    if (args.root) server.FolderBox = *args.root;
    if (args.style) server.SetPageStyle(*args.style);
    // Nobody is there to answer a question: a failed start ends the command.
    if (const StartResult started = server.StartService(); started != StartResult::Started) {
        std::optional<std::uint16_t> offered;
        // The search for a free port starts just above the box's port: if 8080 is busy, probing
        // begins at 8081, and a port counts as free when ProbeTcpPort succeeds.
        if (StartFailureOffersPort(started) || started == StartResult::CannotListen) {
            offered = NearestFreePort(PortBoxValue(server.PortBox) + 1, [](std::uint16_t port) {
                return ProbeTcpPort(port).HasValue();
            });
        }
        std::cerr << ServeFailureLine(started, server.PortBox, server.FolderBox, offered)
                  << std::endl;
        // Each failure after the server has been built runs Exit before returning.
        server.Exit();
        return 1;
    }
    if (args.uploadFolder) {
        std::string why;
        // Prepared only after a successful start, against the shared root in the server's
        // settings.
        const auto folder =
            PrepareUploadFolder(*args.uploadFolder, server.Settings().SharedRoot, &why);
        if (!folder) {
            std::cerr << "tarnbrook: " << why << std::endl;
            server.Exit();
            return 1;
        }
        server.SetUploadFolder(*folder);
    }
    // The settings' port is the one actually serving, which may differ from the text in the box.
    PrintAddresses(server.Settings().Port, server.ServesHttps());
    if (!httpsLine.empty()) std::cout << httpsLine << std::endl;
    if (server.Uploads()) std::cout << "Uploads go into " << server.Uploads()->folder << std::endl;
    std::cout << "Service started." << std::endl;
    // The message plug-in finds the running server by this title; it is held
    // until the exit sequence has run.
    std::optional<WindowRegistration> serviceTitle;
    // The title is registered only when a window directory can be opened; otherwise serving goes
    // on without it.
    if (const auto windows = WindowDirectory::Open()) {
        serviceTitle.emplace(loop, *windows, "Tarnbrook Pro - NT Service", nullptr);
    }
    // Only on the owner's word: the router's answers are printed as they come.
    std::optional<RouterSession> router;
    if (args.openPort) {
        router.emplace(loop, std::make_unique<RouterClient>(), MappingLeaseFromEnvironment());
        // The first hook is left empty; the second prints each router answer on its own line.
        router->SetHooks({nullptr, [](const MappingAnswer& answer) {
                              std::cout << MappingStatusText(answer) << std::endl;
                          }});
        // The port to map is taken from the settings of the running service.
        const auto port = static_cast<std::uint16_t>(PortBoxValue(server.Settings().Port));
        std::cout << MappingPendingText(port) << std::endl;
        router->OpenPort(port);
    }
    // A 200 ms period gives five flushes a second of the buffered access lines.
    Timer flushAccessLines(loop, [] { std::fflush(stdout); });
    flushAccessLines.Start(std::chrono::milliseconds(200));
    loop.Run();
    // The server is stopped before the router session is dropped.
    server.Exit();
    if (router) {
        // Whether the mapping was held is read before the reset, because the reset destroys the
        // session that holds Mapping().
        const bool held =
            router->Mapping() && router->Mapping()->outcome == MappingAnswer::Outcome::Mapped;
        router.reset();  // waits for the router to remove the mapping
        if (held) {
            std::cout << "Port " << server.Settings().Port << " is closed on the router again."
                      << std::endl;
        }
    }
    // Kept connections carry many requests each: both counts tell how well.
    std::cout << "Answered " << server.RequestsAnswered() << " requests on "
              << server.ConnectionsAccepted() << " connections." << std::endl;
    // Reached only after the loop has been stopped, so a stop by signal ends with exit code 0.
    std::cout << "Service stopped." << std::endl;
    return 0;
}

}  // namespace tarnbrook
