// A process that trusts only the system's roots refuses the test server's
// certificate in both TLS modes. Its own binary: the roots load once per process.
#include <cstdlib>

#include <gtest/gtest.h>

#include "dovecot_support.h"
#include "imap_service/test_connection.h"

namespace quibel::imap {
namespace {

TEST(UntrustedServerTest, CertificateOfAnUnknownAuthorityIsRefused) {
    ::setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1);
    ::setenv("SSL_CERT_DIR", "/etc/ssl/certs", 1);
    for (Security security : {Security::Tls, Security::Starttls}) {
        auto account = testing::test_account(security);
        const TestResult result =
            imap_test_connection(account.imap, account.imap_username, testing::test_password());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message,
                  "The secure connection could not be verified. Check the host and the TLS/STARTTLS setting.");
    }
}

}  // namespace
}  // namespace quibel::imap
