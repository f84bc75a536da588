#include "server/tls/certificate_pair.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace tarnbrook {
namespace {

// Far more than any chain of certificates: a larger file is something else.
constexpr off_t kLargestPemFile = 1 << 20;

struct FileText {
    std::string text;
    std::string problem;  // why it could not be read
};

FileText ReadPemFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {{}, std::strerror(errno)};
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) return {{}, std::strerror(errno)};
    if (S_ISDIR(info.st_mode)) return {{}, std::strerror(EISDIR)};
    if (info.st_size > kLargestPemFile) return {{}, "it is too large to hold a certificate or key"};
    std::string text;
    std::array<char, 16384> buffer;
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {{}, std::strerror(errno)};
        if (n == 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
        if (text.size() > static_cast<std::size_t>(kLargestPemFile)) {
            return {{}, "it is too large to hold a certificate or key"};
        }
    }
    return {std::move(text), {}};
}

BioPtr MemoryBio(const std::string& text) {
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Never asks for a passphrase: the default would wait for one on the terminal.
int NoPassphrase(char*, int, int, void*) {
    return -1;
}

bool KeyIsEncrypted(std::string_view text) {
    return text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
           text.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
}

std::time_t TimeOf(const ASN1_TIME* time) {
    std::tm broken{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &broken) != 1) return 0;
    return ::timegm(&broken);
}

std::string Utf8Of(const ASN1_STRING* text) {
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, text);
    if (length < 0) return {};
    std::string result(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return result;
}

// The first entry of the kind (common name, organisation) in a name.
std::string NameEntry(const X509_NAME* name, int nid) {
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return {};
    return Utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
}

std::string WholeName(const X509_NAME* name) {
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253) < 0) return {};
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string AddressText(const ASN1_OCTET_STRING* address) {
    const int length = ASN1_STRING_length(address);
    const unsigned char* bytes = ASN1_STRING_get0_data(address);
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (length == 4) {
        ::inet_ntop(AF_INET, bytes, text.data(), text.size());
    } else if (length == 16) {
        ::inet_ntop(AF_INET6, bytes, text.data(), text.size());
    }
    return text.data();
}

std::vector<std::string> AlternativeNames(const X509& certificate) {
    std::vector<std::string> names;
    auto* general = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(&certificate, NID_subject_alt_name, nullptr, nullptr));
    if (general == nullptr) return names;
    for (int i = 0; i < sk_GENERAL_NAME_num(general); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(general, i);
        if (entry->type == GEN_DNS) {
            names.push_back(Utf8Of(entry->d.dNSName));
        } else if (entry->type == GEN_IPADD) {
            std::string address = AddressText(entry->d.iPAddress);
            if (!address.empty()) names.push_back(std::move(address));
        }
    }
    GENERAL_NAMES_free(general);
    return names;
}

}  // namespace

Validity ValidityAt(std::time_t notBefore, std::time_t notAfter, std::time_t now) {
    if (now < notBefore) return Validity::NotYetValid;
    if (now > notAfter) return Validity::Expired;
    return Validity::Valid;
}

std::string UtcDateText(std::time_t time) {
    std::tm broken{};
    if (::gmtime_r(&time, &broken) == nullptr) return "an unknown date";
    std::array<char, 64> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S UTC", &broken);
    return text.data();
}

std::string ValidityProblem(Validity validity, std::string_view chainPath, std::time_t notBefore,
                            std::time_t notAfter) {
    const std::string where = "The certificate in " + std::string(chainPath);
    switch (validity) {
        case Validity::Valid:
            return {};
        case Validity::NotYetValid:
            return where + " is not valid until " + UtcDateText(notBefore);
        case Validity::Expired:
            return where + " expired on " + UtcDateText(notAfter);
    }
    return {};
}

CertificateLoad LoadCertificatePair(const std::string& chainPath, const std::string& keyPath,
                                    std::time_t now) {
    CertificateLoad load;
    const FileText chainText = ReadPemFile(chainPath);
    if (!chainText.problem.empty()) {
        load.problem = "Cannot read the certificate file " + chainPath + ": " + chainText.problem;
        return load;
    }
    const FileText keyText = ReadPemFile(keyPath);
    if (!keyText.problem.empty()) {
        load.problem = "Cannot read the key file " + keyPath + ": " + keyText.problem;
        return load;
    }

    CertificatePair pair;
    {
        const BioPtr in = MemoryBio(chainText.text);
        pair.certificate.reset(PEM_read_bio_X509(in.get(), nullptr, NoPassphrase, nullptr));
        if (!pair.certificate) {
            ERR_clear_error();
            load.problem = "The certificate file " + chainPath + " holds no PEM certificate";
            return load;
        }
        // The intermediates follow until the file ends.
        while (X509Ptr next{PEM_read_bio_X509(in.get(), nullptr, NoPassphrase, nullptr)}) {
            pair.chain.push_back(std::move(next));
        }
        const unsigned long end = ERR_peek_last_error();
        ERR_clear_error();
        if (ERR_GET_LIB(end) != ERR_LIB_PEM || ERR_GET_REASON(end) != PEM_R_NO_START_LINE) {
            load.problem = "The certificate file " + chainPath +
                           " holds a damaged certificate after the first one";
            return load;
        }
    }
    {
        const BioPtr in = MemoryBio(keyText.text);
        pair.key.reset(PEM_read_bio_PrivateKey(in.get(), nullptr, NoPassphrase, nullptr));
        ERR_clear_error();
        if (!pair.key) {
            load.problem =
                KeyIsEncrypted(keyText.text)
                    ? "The key file " + keyPath +
                          " is protected by a passphrase; the server needs it without one"
                    : "The key file " + keyPath + " holds no PEM private key";
            return load;
        }
    }
    if (X509_check_private_key(pair.certificate.get(), pair.key.get()) != 1) {
        ERR_clear_error();
        load.problem =
            "The key in " + keyPath + " does not belong to the certificate in " + chainPath;
        return load;
    }
    const std::time_t notBefore = TimeOf(X509_get0_notBefore(pair.certificate.get()));
    const std::time_t notAfter = TimeOf(X509_get0_notAfter(pair.certificate.get()));
    load.problem =
        ValidityProblem(ValidityAt(notBefore, notAfter, now), chainPath, notBefore, notAfter);
    if (load.problem.empty()) load.pair = std::move(pair);
    return load;
}

CertificateDescription DescribeCertificate(const X509& certificate) {
    CertificateDescription description;
    description.names = AlternativeNames(certificate);
    if (description.names.empty()) {
        std::string common = NameEntry(X509_get_subject_name(&certificate), NID_commonName);
        if (!common.empty()) description.names.push_back(std::move(common));
    }
    const X509_NAME* issuer = X509_get_issuer_name(&certificate);
    description.issuer = NameEntry(issuer, NID_commonName);
    if (description.issuer.empty()) description.issuer = NameEntry(issuer, NID_organizationName);
    if (description.issuer.empty()) description.issuer = WholeName(issuer);
    description.validFrom = TimeOf(X509_get0_notBefore(&certificate));
    description.expires = TimeOf(X509_get0_notAfter(&certificate));
    return description;
}

std::string DescriptionLine(const CertificateDescription& description) {
    std::string line;
    for (const auto& name : description.names) {
        if (!line.empty()) line += ", ";
        line += name;
    }
    if (line.empty()) line = "no names";
    line +=
        "; issued by " + (description.issuer.empty() ? "an unnamed issuer" : description.issuer);
    line += "; expires " + UtcDateText(description.expires);
    return line;
}

}  // namespace tarnbrook
