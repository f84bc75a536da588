// Certificates made on the spot for the TLS tests: a throwaway authority and
// the server certificates it signs (P-256 keys unless asked otherwise). No
// file is kept in the repository and nothing leaves the machine.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/openssl_owners.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook::testing {

enum class KeyKind { P256, Rsa1024, Rsa2048 };
PrivateKeyPtr MakeKey(KeyKind kind = KeyKind::P256);

// What a server certificate says of itself.
struct LeafFields {
    std::string commonName = "localhost";
    std::vector<std::string> dnsNames = {"localhost"};
    std::vector<std::string> ipAddresses = {"127.0.0.1"};
    std::time_t notBefore = std::time(nullptr) - 3600;
    std::time_t notAfter = std::time(nullptr) + 86400;
};

struct IssuedPair {
    X509Ptr certificate;
    PrivateKeyPtr key;
};

std::string PemOf(X509* certificate);
std::string PemOf(EVP_PKEY* key);
// The key as PEM, protected by the passphrase.
std::string EncryptedPemOf(EVP_PKEY* key, std::string_view passphrase);

class TestAuthority {
  public:
    explicit TestAuthority(std::string name = "Tarnbrook Test CA");
    X509* Certificate() const { return certificate_.get(); }
    const std::string& Name() const { return name_; }
    // A server certificate signed by this authority, with a fresh key.
    IssuedPair Issue(const LeafFields& fields, KeyKind kind = KeyKind::P256) const;

  private:
    std::string name_;
    PrivateKeyPtr key_;
    X509Ptr certificate_;
};

// Where a pair was written.
struct PairFiles {
    std::string chain;
    std::string key;
};
// Writes the certificate (as the chain file) and the key into the folder as
// <name>.pem and <name>.key.
PairFiles WritePair(const TempFolder& folder, std::string_view name, const IssuedPair& pair);

// A moment as a time_t: "2020-01-01 00:00:00" in UTC.
std::time_t UtcTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace tarnbrook::testing
