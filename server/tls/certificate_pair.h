// The certificate the server shows and its private key, as the owner keeps
// them: a PEM chain file (the server's own certificate first, then the
// intermediates) and a PEM key file. They are checked when read, so that a
// pair that could never serve is refused with one line saying why, in the
// owner's words, rather than by every visitor's browser.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/openssl_owners.h"

namespace tarnbrook {

struct CertificatePair {
    X509Ptr certificate;         // the server's own, first in the chain file
    std::vector<X509Ptr> chain;  // the intermediates after it, in their order
    PrivateKeyPtr key;
};

struct CertificateLoad {
    std::optional<CertificatePair> pair;  // set when the files passed every check
    // Otherwise one line: "Cannot read the key file /k: Permission denied",
    // "The certificate file /c holds no PEM certificate", "The key in /k does
    // not belong to the certificate in /c", "The certificate in /c expired
    // on 2025-01-31 12:00:00 UTC".
    std::string problem;
};

// Reads both files and checks the pair at `now`. A key protected by a
// passphrase is refused: nobody is there to type it.
CertificateLoad LoadCertificatePair(const std::string& chainPath, const std::string& keyPath,
                                    std::time_t now);

// Where `now` stands against a certificate valid from notBefore to notAfter,
// both included (as X.509 counts them).
enum class Validity { Valid, NotYetValid, Expired };
Validity ValidityAt(std::time_t notBefore, std::time_t notAfter, std::time_t now);

// "2025-01-31 12:00:00 UTC".
std::string UtcDateText(std::time_t time);

// The problem line for a certificate that is not valid ("The certificate in
// /c is not valid until ..."); empty when it is.
std::string ValidityProblem(Validity validity, std::string_view chainPath, std::time_t notBefore,
                            std::time_t notAfter);

// What the window shows of the certificate in use.
struct CertificateDescription {
    // The names it is good for: its DNS names and IP addresses, in its
    // order; only when it has none of those, its common name.
    std::vector<std::string> names;
    // Who issued it: the issuer's common name, else its organisation, else
    // the whole name.
    std::string issuer;
    std::time_t validFrom = 0;
    std::time_t expires = 0;
};
CertificateDescription DescribeCertificate(const X509& certificate);

// "localhost, 127.0.0.1; issued by Example CA; expires 2025-01-31 12:00:00 UTC".
std::string DescriptionLine(const CertificateDescription& description);

}  // namespace tarnbrook
