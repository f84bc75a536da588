/*
 * Tests CertificateWatch, which is given a chain path and a key path, loads the pair at start with
 * Load, and is then asked with Check whether the files changed. The tests expect Check to reread
 * only after a change, to hand over a renewed pair once, and to say a refusal once while the pair
 * in use stays. The fixture writes files by renaming a fresh file over the old one, so every
 * change replaces the whole file.
 */
#include "server/tls/certificate_watch.h"

#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/x509.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace tarnbrook {
namespace {

// Every refusal from Check is this text followed by the loader's reason, which begins in lower
// case.
constexpr const char* kRefused = "The new certificate was not taken, the one in use stays: ";

class CertificateWatchTest : public ::testing::Test {
  protected:
    // Writes a file the way renewal tools do: a new file renamed over the old.
    void Replace(const std::string& path, const std::string& content) {
        // The fresh file is written in the same folder, so rename moves it over the old file in
        // one step.
        const std::string fresh = folder_.Write("fresh.tmp", content);
        ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
    }
    void Install(const testing::IssuedPair& pair) {
        Replace(chain_, testing::PemOf(pair.certificate.get()));
        Replace(key_, testing::PemOf(pair.key.get()));
    }
    // True only when Check handed over a pair whose leaf equals the given pair's certificate.
    static bool Holds(const CertificateChange& change, const testing::IssuedPair& pair) {
        return change.renewed &&
               X509_cmp(change.renewed->certificate.get(), pair.certificate.get()) == 0;
    }

    testing::TempFolder folder_;
    testing::TestAuthority authority_;
    // Members are built in declaration order, so folder_ exists before these paths are taken from
    // it.
    const std::string chain_ = folder_.PathOf("site.pem");
    const std::string key_ = folder_.PathOf("site.key");
    const std::time_t now_ = std::time(nullptr);
};

TEST_F(CertificateWatchTest, UnchangedFilesAreNotReadAgain) {
    const auto pair = authority_.Issue({});
    Install(pair);
    CertificateWatch watch(chain_, key_);
    ASSERT_TRUE(watch.Load(now_).pair);

    // Read again, the pair would be refused as expired a year from now; as
    // the files did not change, they are not read and nothing is said.
    const std::time_t nextYear = now_ + 365L * 86400;
    for (int i = 0; i < 3; ++i) {
        const CertificateChange change = watch.Check(nextYear);
        EXPECT_FALSE(change.renewed);
        EXPECT_EQ(change.refusal, "");
    }

    // The same bytes with a new modification time count as a change.
    const timespec times[2] = {{0, UTIME_OMIT}, {now_ + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, chain_.c_str(), times, 0), 0);
    const CertificateChange touched = watch.Check(nextYear);
    EXPECT_FALSE(touched.renewed);
    // rfind from position 0 returning 0 means the refusal starts with this text; the date at its
    // end is not checked.
    EXPECT_EQ(touched.refusal.rfind(
                  std::string(kRefused) + "the certificate in " + chain_ + " expired on ", 0),
              0u)
        << touched.refusal;
    EXPECT_EQ(watch.Check(nextYear).refusal, "") << "said once, not at every look";
}

TEST_F(CertificateWatchTest, ARenewedPairIsTaken) {
    const auto first = authority_.Issue({});
    Install(first);
    CertificateWatch watch(chain_, key_);
    ASSERT_TRUE(watch.Load(now_).pair);

    testing::LeafFields fields;
    fields.dnsNames = {"localhost", "renewed.example"};
    const auto renewed = authority_.Issue(fields);
    Install(renewed);
    const CertificateChange change = watch.Check(now_);
    EXPECT_TRUE(Holds(change, renewed));
    EXPECT_EQ(change.refusal, "");
    // A second Check after taking the pair sees no new change and hands over nothing.
    EXPECT_FALSE(watch.Check(now_).renewed) << "taken once";
}

TEST_F(CertificateWatchTest, ABrokenNewPairIsRefusedOnceAndTheOldOneStays) {
    testing::LeafFields expiredFields;
    expiredFields.notBefore = testing::UtcTime(2020, 1, 1);
    expiredFields.notAfter = testing::UtcTime(2021, 1, 1);
    // The first case writes only the certificate, so the old key no longer matches it; the others
    // leave an expired pair, a missing key file, and a certificate cut in half.
    const struct {
        const char* name;
        std::function<void()> breakIt;
        std::string reason;
    } cases[] = {
        {"a new certificate with the old key (the key not yet written)",
         [&] { Replace(chain_, testing::PemOf(authority_.Issue({}).certificate.get())); },
         "the key in " + key_ + " does not belong to the certificate in " + chain_},
        {"an expired certificate", [&] { Install(authority_.Issue(expiredFields)); },
         "the certificate in " + chain_ + " expired on 2021-01-01 00:00:00 UTC"},
        {"the key file gone", [&] { ASSERT_EQ(::unlink(key_.c_str()), 0); },
         "cannot read the key file " + key_ + ": No such file or directory"},
        {"half a certificate file",
         [&] {
             const std::string pem = testing::PemOf(authority_.Issue({}).certificate.get());
             Replace(chain_, pem.substr(0, pem.size() / 2));
         },
         "the certificate file " + chain_ + " holds no PEM certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh valid pair and a new watch, so one case's refusal does not
        // carry into the next.
        Install(authority_.Issue({}));
        CertificateWatch watch(chain_, key_);
        ASSERT_TRUE(watch.Load(now_).pair);

        c.breakIt();
        const CertificateChange change = watch.Check(now_);
        EXPECT_FALSE(change.renewed);
        EXPECT_EQ(change.refusal, kRefused + c.reason);
        const CertificateChange later = watch.Check(now_);
        EXPECT_FALSE(later.renewed);
        EXPECT_EQ(later.refusal, "") << "said once, not at every look";

        // Mended, it is taken.
        const auto mended = authority_.Issue({});
        Install(mended);
        EXPECT_TRUE(Holds(watch.Check(now_), mended));
    }
}

TEST_F(CertificateWatchTest, LoadAtTheStartReadsWhateverWasSeenBefore) {
    const auto pair = authority_.Issue({});
    Install(pair);
    CertificateWatch watch(chain_, key_);
    const CertificateLoad first = watch.Load(now_);
    ASSERT_TRUE(first.pair);
    EXPECT_EQ(X509_cmp(first.pair->certificate.get(), pair.certificate.get()), 0);
    // A second start (after a failed one, say) reads again: nothing is taken
    // for granted, and its problem is the loader's own line.
    ASSERT_EQ(::unlink(chain_.c_str()), 0);
    // The problem here is the loader's own capitalised line, with no refusal prefix, since Load
    // reports directly.
    EXPECT_EQ(watch.Load(now_).problem,
              "Cannot read the certificate file " + chain_ + ": No such file or directory");
}

}  // namespace
}  // namespace tarnbrook
