/*
 * Builds throwaway keys and X.509 certificates with OpenSSL for tests: the TestAuthority
 * constructor makes a self-signed authority, and Issue signs server certificates with that
 * authority's key. MakeCertificate fills the common fields, AddExtension appends extensions, and
 * X509_sign comes last, because changing a certificate after signing leaves its signature not
 * matching. PemOf, EncryptedPemOf and WritePair turn the results into PEM text or files in a
 * TempFolder.
 */
#include "tests/support/test_certificates.h"

#include "tests/support/local_time.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <random>

namespace tarnbrook::testing {
namespace {

// The context names the issuer and the subject, which extensions worked out from the certificates
// (such as a subject key identifier of "hash") read. A value that does not parse is skipped, so
// the certificate just lacks that extension. X509_add_ext keeps its own copy at the end (-1), so
// the local one is freed.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) return;
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

void SetName(X509_NAME* name, const std::string& commonName) {
    // A length of -1 takes the string up to its terminator; the entry is appended as a new name
    // part.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
}

// An unsigned certificate for key, named commonName, issued by issuer (null:
// by itself).
X509Ptr MakeCertificate(EVP_PKEY* key, const std::string& commonName, std::time_t notBefore,
                        std::time_t notAfter, X509* issuer) {
    X509Ptr certificate(X509_new());
    // Version value 2 means X.509 v3, the version that carries extensions.
    X509_set_version(certificate.get(), 2);
    // A fresh serial each time, so that a renewed certificate is told apart.
    std::random_device random;
    // Two draws are mixed so that the serial spans more than one draw's range.
    const std::uint64_t serial = (std::uint64_t{random()} << 31) ^ random();
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serial);
    ASN1_TIME_set(X509_getm_notBefore(certificate.get()), notBefore);
    ASN1_TIME_set(X509_getm_notAfter(certificate.get()), notAfter);
    X509_set_pubkey(certificate.get(), key);
    SetName(X509_get_subject_name(certificate.get()), commonName);
    // The subject is set first, so a certificate without an issuer copies its own filled-in name
    // and becomes self-issued.
    X509_set_issuer_name(certificate.get(),
                         X509_get_subject_name(issuer ? issuer : certificate.get()));
    return certificate;
}

}  // namespace

PrivateKeyPtr MakeKey(KeyKind kind) {
    switch (kind) {
        case KeyKind::P256:
            return PrivateKeyPtr(EVP_EC_gen("P-256"));
        case KeyKind::Rsa1024:
            return PrivateKeyPtr(EVP_RSA_gen(1024));
        case KeyKind::Rsa2048:
            return PrivateKeyPtr(EVP_RSA_gen(2048));
    }
    // Reached only for a value outside the enum; the caller gets an empty pointer.
    return nullptr;
}

std::string PemOf(X509* certificate) {
    BioPtr out(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(out.get(), certificate);
    char* data = nullptr;
    // The data points into the BIO's buffer, so it is copied into the string before out frees the
    // BIO; a failed write leaves length 0 and an empty string.
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string PemOf(EVP_PKEY* key) {
    BioPtr out(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string EncryptedPemOf(EVP_PKEY* key, std::string_view passphrase) {
    BioPtr out(BIO_new(BIO_s_mem()));
    // The passphrase is copied because the OpenSSL call takes a non-const pointer; the key is
    // written as encrypted PKCS#8 with AES-128-CBC.
    std::string secret(passphrase);
    PEM_write_bio_PKCS8PrivateKey(out.get(), key, EVP_aes_128_cbc(), secret.data(),
                                  static_cast<int>(secret.size()), nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

TestAuthority::TestAuthority(std::string name) : name_(std::move(name)), key_(MakeKey()) {
    const std::time_t now = std::time(nullptr);
    // Valid from 86400 seconds (one day) before now to 3650 days on, so it is already valid when
    // the tests start. The extensions mark it as a critical CA that may sign certificates, and it
    // is signed with its own key.
    certificate_ = MakeCertificate(key_.get(), name_, now - 86400, now + 3650L * 86400, nullptr);
    AddExtension(certificate_.get(), certificate_.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate_.get(), certificate_.get(), NID_key_usage,
                 "critical,keyCertSign,cRLSign");
    AddExtension(certificate_.get(), certificate_.get(), NID_subject_key_identifier, "hash");
    X509_sign(certificate_.get(), key_.get(), EVP_sha256());
}

IssuedPair TestAuthority::Issue(const LeafFields& fields, KeyKind kind) const {
    IssuedPair pair;
    pair.key = MakeKey(kind);
    pair.certificate = MakeCertificate(pair.key.get(), fields.commonName, fields.notBefore,
                                       fields.notAfter, certificate_.get());
    X509* leaf = pair.certificate.get();
    AddExtension(leaf, certificate_.get(), NID_basic_constraints, "CA:FALSE");
    AddExtension(leaf, certificate_.get(), NID_ext_key_usage, "serverAuth");
    std::string names;
    for (const auto& dns : fields.dnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    for (const auto& ip : fields.ipAddresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
    if (!names.empty()) AddExtension(leaf, certificate_.get(), NID_subject_alt_name, names);
    // Signed with the authority's key, not the leaf's own.
    X509_sign(leaf, key_.get(), EVP_sha256());
    return pair;
}

PairFiles WritePair(const TempFolder& folder, std::string_view name, const IssuedPair& pair) {
    const std::string base(name);
    // The key is written unencrypted; for the name "server" the files are server.pem and
    // server.key.
    return PairFiles{folder.Write(base + ".pem", PemOf(pair.certificate.get())),
                     folder.Write(base + ".key", PemOf(pair.key.get()))};
}

std::time_t UtcTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm broken = At(year, month, day, hour, minute, second);
    // timegm reads the fields as UTC where mktime would use the local zone; UtcTime(2020, 1, 1)
    // gives 1577836800.
    return ::timegm(&broken);
}

}  // namespace tarnbrook::testing
