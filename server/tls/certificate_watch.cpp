#include "server/tls/certificate_watch.h"

#include <sys/stat.h>

#include "platform/ascii.h"

namespace tarnbrook {
namespace {

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim),
                        Nanoseconds(info.st_ctim)};
}

CertificateWatch::CertificateWatch(std::string chainPath, std::string keyPath)
    : chainPath_(std::move(chainPath)), keyPath_(std::move(keyPath)) {}

CertificateWatch::Seen CertificateWatch::LookNow() const {
    return Seen{IdentityOf(chainPath_), IdentityOf(keyPath_)};
}

CertificateLoad CertificateWatch::Load(std::time_t now) {
    seen_ = LookNow();
    return LoadCertificatePair(chainPath_, keyPath_, now);
}

CertificateChange CertificateWatch::Check(std::time_t now) {
    const Seen current = LookNow();
    if (current == seen_) return {};
    seen_ = current;
    CertificateLoad load = LoadCertificatePair(chainPath_, keyPath_, now);
    CertificateChange change;
    if (load.pair) {
        change.renewed = std::move(load.pair);
    } else {
        // The problem is a sentence of its own; here it follows a colon.
        if (!load.problem.empty()) load.problem[0] = AsciiLower(load.problem[0]);
        change.refusal = "The new certificate was not taken, the one in use stays: " + load.problem;
    }
    return change;
}

}  // namespace tarnbrook
