// Later connections to the test Dovecot resume the first one's TLS session,
// and a kept session never lets a connection past the name or roots checks.
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/transport/transport.h"

namespace quibel::transport {
namespace {

std::uint16_t tls_port() { return static_cast<std::uint16_t>(std::stoi(std::getenv("QUIBEL_TEST_IMAP_PORT_TLS"))); }

// A handshake as `name` with `roots`, then the greeting (TLS 1.3 sends its
// session tickets after the handshake, ahead of it).
Result<std::unique_ptr<Connection>> greeted(const std::string& name, const TrustedRoots& roots) {
    auto conn = Connection::open("127.0.0.1", tls_port());
    if (!conn) return conn.take_error();
    if (auto tls = (*conn)->start_tls(name, roots); !tls) return tls.take_error();
    if (auto greeting = (*conn)->read_line(); !greeting) return greeting.take_error();
    return conn;
}

TEST(TlsResumeTest, ASessionIsResumedOnlyWhereItsNameAndRootsWereChecked) {
    auto roots = TrustedRoots::from_environment();  // fresh: nothing kept for it yet
    ASSERT_TRUE(roots) << roots.error().text;
    const std::string test_ca = std::getenv("SSL_CERT_FILE");
    ::setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1);
    auto system_roots = TrustedRoots::from_environment();
    ::setenv("SSL_CERT_FILE", test_ca.c_str(), 1);
    ASSERT_TRUE(system_roots) << system_roots.error().text;

    auto first = greeted("localhost", **roots);
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_FALSE((*first)->resumed_session());

    struct Case {
        const char* label;
        const char* name;
        const TrustedRoots* roots;
        bool connects;
        bool resumes;
    };
    // Each row comes after a resumable session for localhost was kept.
    for (const Case& c : {Case{"same_name_resumes", "localhost", roots->get(), true, true},
                          Case{"wrong_host_name", "mail.example.org", roots->get(), false, false},
                          Case{"wrong_ip_literal", "127.0.0.2", roots->get(), false, false},
                          Case{"other_roots", "localhost", system_roots->get(), false, false},
                          Case{"other_name_of_the_cert", "127.0.0.1", roots->get(), true, false},
                          Case{"same_name_again", "localhost", roots->get(), true, true}}) {
        auto conn = greeted(c.name, *c.roots);
        if (!c.connects) {
            ASSERT_FALSE(conn) << c.label;
            EXPECT_EQ(conn.error().text.rfind("TLS", 0), 0u) << c.label << ": " << conn.error().text;
            EXPECT_NE(conn.error().text.find("certificate"), std::string::npos) << c.label << ": " << conn.error().text;
            continue;
        }
        ASSERT_TRUE(conn) << c.label << ": " << conn.error().text;
        EXPECT_EQ((*conn)->resumed_session(), c.resumes) << c.label;
    }
}

}  // namespace
}  // namespace quibel::transport
