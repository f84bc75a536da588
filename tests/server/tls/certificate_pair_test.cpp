/*
 * Tests loading and describing the server's TLS certificate pair. ValidityAt and ValidityProblem
 * judge the validity period, and UtcDateText writes times for messages. LoadCertificatePair reads
 * a chain file and a key file into a usable pair, or into one line saying why not.
 * DescribeCertificate and DescriptionLine summarise a certificate. Certificates come from a test
 * authority that issues fresh leaves with fields set through LeafFields, written into a temporary
 * folder as PEM files.
 */
#include "server/tls/certificate_pair.h"

#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <ctime>
#include <string>
#include <vector>

namespace tarnbrook {
namespace {

using testing::UtcTime;

// The period is closed: from and to themselves are valid, and one second outside either end is
// not.
TEST(ValidityAtTest, BothEndsOfThePeriodAreValid) {
    const std::time_t from = UtcTime(2025, 1, 1);
    const std::time_t to = UtcTime(2025, 4, 1);
    const struct {
        std::time_t now;
        Validity expected;
    } cases[] = {
        {from - 1, Validity::NotYetValid},
        {from, Validity::Valid},
        {UtcTime(2025, 2, 15), Validity::Valid},
        {to, Validity::Valid},
        {to + 1, Validity::Expired},
    };
    for (const auto& c : cases) {
        // Each failure is labelled with the time under test, written by UtcDateText.
        SCOPED_TRACE(UtcDateText(c.now));
        EXPECT_EQ(ValidityAt(from, to, c.now), c.expected);
    }
}

// 2038-01-19 03:14:08 is second 2147483648, one past the largest signed 32-bit count.
TEST(UtcDateTextTest, GivesDateAndTimeInUtc) {
    const struct {
        std::time_t time;
        const char* expected;
    } cases[] = {
        {0, "1970-01-01 00:00:00 UTC"},
        {UtcTime(2025, 3, 9, 7, 5, 3), "2025-03-09 07:05:03 UTC"},
        {UtcTime(2038, 1, 19, 3, 14, 8), "2038-01-19 03:14:08 UTC"},  // past 32-bit seconds
        {UtcTime(2099, 12, 31, 23, 59, 59), "2099-12-31 23:59:59 UTC"},
    };
    for (const auto& c : cases) EXPECT_EQ(UtcDateText(c.time), c.expected);
}

// Valid gives an empty text; NotYetValid names the start of the period and Expired names its end.
TEST(ValidityProblemTest, NamesTheFileAndTheDateThatMatters) {
    const std::time_t from = UtcTime(2030, 6, 1, 12);
    const std::time_t to = UtcTime(2031, 6, 1, 12);
    const struct {
        Validity validity;
        std::string expected;
    } cases[] = {
        {Validity::Valid, ""},
        {Validity::NotYetValid,
         "The certificate in /srv/tls/site.pem is not valid until 2030-06-01 12:00:00 UTC"},
        {Validity::Expired,
         "The certificate in /srv/tls/site.pem expired on 2031-06-01 12:00:00 UTC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValidityProblem(c.validity, "/srv/tls/site.pem", from, to), c.expected);
    }
}

class LoadCertificatePairTest : public ::testing::Test {
  protected:
    testing::TempFolder folder_;
    testing::TestAuthority authority_;
};

// "now" is the real time, so the freshly issued pairs are valid, while the 2020 and 2090 periods
// are expired and not yet valid.
TEST_F(LoadCertificatePairTest, RefusesEachUnusablePairWithOneLineSayingWhy) {
    const std::time_t now = std::time(nullptr);
    const auto good = authority_.Issue({});
    const auto goodFiles = testing::WritePair(folder_, "good", good);
    testing::LeafFields expiredFields;
    expiredFields.notBefore = UtcTime(2020, 1, 1);
    expiredFields.notAfter = UtcTime(2021, 1, 1);
    const auto expired = testing::WritePair(folder_, "expired", authority_.Issue(expiredFields));
    testing::LeafFields futureFields;
    futureFields.notBefore = UtcTime(2090, 1, 1);
    futureFields.notAfter = UtcTime(2091, 1, 1);
    const auto future = testing::WritePair(folder_, "future", authority_.Issue(futureFields));
    const auto rsa =
        testing::WritePair(folder_, "rsa", authority_.Issue({}, testing::KeyKind::Rsa2048));
    const auto other = testing::WritePair(folder_, "other", authority_.Issue({}));
    const std::string missing = folder_.PathOf("missing.pem");
    const std::string notPem = folder_.Write("not-pem.txt", "just some text\n");
    const std::string encryptedKey =
        folder_.Write("encrypted.key", testing::EncryptedPemOf(good.key.get(), "secret"));
    const std::string folderPath = folder_.MakeFolder("a-folder");
    // The first certificate is whole and the second block's body is not base64, so the failure is
    // reported as damage after the first certificate and not as a file with no PEM certificate.
    const std::string damagedChain =
        folder_.Write("damaged-chain.pem", testing::PemOf(good.certificate.get()) +
                                               "-----BEGIN CERTIFICATE-----\nnot base64 at all\n"
                                               "-----END CERTIFICATE-----\n");

    const struct {
        const char* name;
        std::string chain;
        std::string key;
        std::string problem;  // empty: loaded
    } cases[] = {
        {"a good pair", goodFiles.chain, goodFiles.key, ""},
        {"an RSA pair", rsa.chain, rsa.key, ""},
        {"expired", expired.chain, expired.key,
         "The certificate in " + expired.chain + " expired on 2021-01-01 00:00:00 UTC"},
        {"not yet valid", future.chain, future.key,
         "The certificate in " + future.chain + " is not valid until 2090-01-01 00:00:00 UTC"},
        {"a key of another certificate", goodFiles.chain, other.key,
         "The key in " + other.key + " does not belong to the certificate in " + goodFiles.chain},
        {"no certificate file", missing, goodFiles.key,
         "Cannot read the certificate file " + missing + ": No such file or directory"},
        {"no key file", goodFiles.chain, missing,
         "Cannot read the key file " + missing + ": No such file or directory"},
        {"a folder for the certificate", folderPath, goodFiles.key,
         "Cannot read the certificate file " + folderPath + ": Is a directory"},
        {"a certificate file that is no PEM", notPem, goodFiles.key,
         "The certificate file " + notPem + " holds no PEM certificate"},
        {"a key file that is no PEM", goodFiles.chain, notPem,
         "The key file " + notPem + " holds no PEM private key"},
        {"a certificate given as the key", goodFiles.chain, goodFiles.chain,
         "The key file " + goodFiles.chain + " holds no PEM private key"},
        {"a key under a passphrase", goodFiles.chain, encryptedKey,
         "The key file " + encryptedKey +
             " is protected by a passphrase; the server needs it without one"},
        {"a damaged certificate after the first", damagedChain, goodFiles.key,
         "The certificate file " + damagedChain +
             " holds a damaged certificate after the first one"},
    };
    // A pair is handed back exactly when the problem text is empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CertificateLoad load = LoadCertificatePair(c.chain, c.key, now);
        EXPECT_EQ(load.problem, c.problem);
        EXPECT_EQ(load.pair.has_value(), c.problem.empty());
    }
}

// The leaf comes first in the file and becomes the pair's certificate; the chain holds the rest,
// in the file's order.
TEST_F(LoadCertificatePairTest, KeepsTheIntermediatesInTheirOrder) {
    const auto leaf = authority_.Issue({});
    // Any certificates stand in for intermediates here: only the order counts.
    const auto first = authority_.Issue({});
    const auto second = authority_.Issue({});
    const std::string chain =
        folder_.Write("chain.pem", testing::PemOf(leaf.certificate.get()) +
                                       testing::PemOf(first.certificate.get()) +
                                       testing::PemOf(second.certificate.get()));
    const std::string key = folder_.Write("chain.key", testing::PemOf(leaf.key.get()));
    const CertificateLoad load = LoadCertificatePair(chain, key, std::time(nullptr));
    ASSERT_TRUE(load.pair) << load.problem;
    EXPECT_EQ(X509_cmp(load.pair->certificate.get(), leaf.certificate.get()), 0);
    ASSERT_EQ(load.pair->chain.size(), 2u);
    EXPECT_EQ(X509_cmp(load.pair->chain[0].get(), first.certificate.get()), 0);
    EXPECT_EQ(X509_cmp(load.pair->chain[1].get(), second.certificate.get()), 0);
}

// DNS names come first, then IP addresses, each in the order given. The common name appears only
// when both lists are empty. The issuer and both times must come back exactly as issued.
TEST_F(LoadCertificatePairTest, DescriptionNamesWhatTheCertificateIsFor) {
    const struct {
        const char* name;
        std::vector<std::string> dnsNames;
        std::vector<std::string> ipAddresses;
        std::vector<std::string> expected;
    } cases[] = {
        {"names and addresses",
         {"localhost", "files.example"},
         {"127.0.0.1", "::1"},
         {"localhost", "files.example", "127.0.0.1", "::1"}},
        {"addresses only", {}, {"192.168.1.20"}, {"192.168.1.20"}},
        {"the common name alone", {}, {}, {"home.example"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LeafFields fields;
        fields.commonName = "home.example";
        fields.dnsNames = c.dnsNames;
        fields.ipAddresses = c.ipAddresses;
        fields.notBefore = UtcTime(2025, 1, 1);
        fields.notAfter = UtcTime(2025, 4, 1, 8, 30);
        const auto pair = authority_.Issue(fields);
        const CertificateDescription description = DescribeCertificate(*pair.certificate);
        EXPECT_EQ(description.names, c.expected);
        EXPECT_EQ(description.issuer, authority_.Name());
        EXPECT_EQ(description.validFrom, fields.notBefore);
        EXPECT_EQ(description.expires, fields.notAfter);
    }
}

// The fields are names, issuer, validFrom and expires, in that order. An empty issuer becomes "an
// unnamed issuer", an empty name list becomes "no names", and validFrom does not appear in the
// line.
TEST(DescriptionLineTest, ListsNamesIssuerAndExpiry) {
    const struct {
        CertificateDescription description;
        const char* expected;
    } cases[] = {
        {{{"localhost", "127.0.0.1"}, "Tarnbrook Test CA", 0, UtcTime(2026, 2, 28, 23, 0)},
         "localhost, 127.0.0.1; issued by Tarnbrook Test CA; expires 2026-02-28 23:00:00 UTC"},
        {{{"home.example"}, "", 0, UtcTime(2026, 2, 28)},
         "home.example; issued by an unnamed issuer; expires 2026-02-28 00:00:00 UTC"},
        {{{}, "Some CA", 0, UtcTime(2026, 2, 28)},
         "no names; issued by Some CA; expires 2026-02-28 00:00:00 UTC"},
    };
    for (const auto& c : cases) EXPECT_EQ(DescriptionLine(c.description), c.expected);
}

}  // namespace
}  // namespace tarnbrook
