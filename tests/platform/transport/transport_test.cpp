// The transport against a real Dovecot (TLS, STARTTLS, certificate checks) and
// against a scripted server for buffering and time limits.
#include <chrono>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/transport/transport.h"
#include "scripted_server.h"

namespace quibel::transport {
namespace {

using namespace std::chrono_literals;

// An unset variable becomes "", so tls_port and plain_port then throw std::invalid_argument from
// std::stoi.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
std::uint16_t tls_port() { return static_cast<std::uint16_t>(std::stoi(env("QUIBEL_TEST_IMAP_PORT_TLS"))); }
std::uint16_t plain_port() { return static_cast<std::uint16_t>(std::stoi(env("QUIBEL_TEST_IMAP_PORT_PLAIN"))); }

// Trust set up as named, restored afterwards so cases stay independent.
struct TrustCase {
    const char* label;
    const char* server_name;
    // Chooses which root source the test sets up before TrustedRoots::from_environment reads the
    // environment.
    enum { test_ca_file, test_ca_dir, system_bundle } trust;
    bool verifies;
};

// Makes gtest print a failing parameter by its label instead of as raw bytes.
void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.label; }

class TrustTest : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustTest, HandshakeVerifiesChainAndName) {
    const TrustCase& c = GetParam();
    const std::string ca = env("QUIBEL_TEST_CA");
    const std::string saved_file = env("SSL_CERT_FILE");
    // The process id keeps the folder name unique, so test processes running side by side don't
    // share a directory.
    const auto ca_dir = std::filesystem::temp_directory_path() / ("quibel-ca-" + std::to_string(::getpid()));
    switch (c.trust) {
    case TrustCase::test_ca_file:
        ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
        ::unsetenv("SSL_CERT_DIR");
        break;
    // Besides the CA, the folder gets a file that is not a certificate; the case still expects the
    // handshake to verify, so a stray file must not stop the directory from loading.
    case TrustCase::test_ca_dir:
        std::filesystem::create_directories(ca_dir);
        std::filesystem::copy_file(ca, ca_dir / "test-ca.pem",
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream(ca_dir / "not-a-certificate.txt") << "hello\n";
        ::unsetenv("SSL_CERT_FILE");
        ::setenv("SSL_CERT_DIR", ca_dir.c_str(), 1);
        break;
    // The test CA is not in the system bundle, so this case expects verification to fail.
    case TrustCase::system_bundle:
        ::setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1);
        ::setenv("SSL_CERT_DIR", "/etc/ssl/certs", 1);
        break;
    }
    // The environment is put back and the folder removed before the result is asserted, so a
    // failed load still leaves clean state for the next case. SSL_CERT_DIR is always unset
    // afterwards, whatever it was before.
    auto roots = TrustedRoots::from_environment();
    ::setenv("SSL_CERT_FILE", saved_file.c_str(), 1);
    ::unsetenv("SSL_CERT_DIR");
    // remove_all on a folder that was never made returns 0 without throwing.
    std::filesystem::remove_all(ca_dir);
    ASSERT_TRUE(roots) << roots.error().text;

    auto conn = Connection::open("127.0.0.1", tls_port());
    ASSERT_TRUE(conn) << conn.error().text;
    auto tls = (*conn)->start_tls(c.server_name, **roots);
    if (c.verifies) {
        ASSERT_TRUE(tls) << tls.error().text;
        auto greeting = (*conn)->read_line();
        ASSERT_TRUE(greeting) << greeting.error().text;
        // An IMAP greeting starts with "* OK"; rfind(..., 0) checks only the start of the line.
        EXPECT_EQ(greeting->rfind("* OK", 0), 0u) << *greeting;
    } else {
        ASSERT_FALSE(tls);
        // The error must start with "TLS" and name "certificate", so a failed verification reads
        // as a certificate problem.
        EXPECT_EQ(tls.error().text.rfind("TLS", 0), 0u) << tls.error().text;
        EXPECT_NE(tls.error().text.find("certificate"), std::string::npos) << tls.error().text;
        // A failed handshake must leave the connection not marked as TLS.
        EXPECT_FALSE((*conn)->is_tls());
    }
}

// The name generator turns each label into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Certificates, TrustTest,
    ::testing::Values(TrustCase{"ca_file_dns_name", "localhost", TrustCase::test_ca_file, true},
                      TrustCase{"ca_file_ip_literal", "127.0.0.1", TrustCase::test_ca_file, true},
                      TrustCase{"ca_dir_only", "localhost", TrustCase::test_ca_dir, true},
                      TrustCase{"wrong_host_name", "mail.example.org", TrustCase::test_ca_file, false},
                      TrustCase{"wrong_ip_literal", "127.0.0.2", TrustCase::test_ca_file, false},
                      TrustCase{"system_roots_only", "localhost", TrustCase::system_bundle, false}),
    [](const auto& info) { return std::string(info.param.label); });

// for_process is called twice with different SSL_CERT_FILE values, and the same pointer is
// expected both times.
TEST(TransportTest, ProcessRootsComeFromSslCertFileAndAreKept) {
    // The wrapper points SSL_CERT_FILE at the test CA; changing it later does
    // not change what this process already trusts.
    auto first = TrustedRoots::for_process();
    ASSERT_TRUE(first) << first.error().text;
    ::setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1);
    auto second = TrustedRoots::for_process();
    ASSERT_TRUE(second);
    EXPECT_EQ(first->get(), second->get());
    auto conn = Connection::open("localhost", tls_port());
    ASSERT_TRUE(conn) << conn.error().text;
    // start_tls without a roots argument still verifies against the test CA, although
    // SSL_CERT_FILE now names the system bundle.
    auto tls = (*conn)->start_tls("localhost");
    EXPECT_TRUE(tls) << (tls ? "" : tls.error().text);
}

TEST(TransportTest, StarttlsUpgradesTheSameConnection) {
    auto conn = Connection::open("127.0.0.1", plain_port());
    ASSERT_TRUE(conn) << conn.error().text;
    auto& c = **conn;
    // The server's greeting is read before STARTTLS is sent.
    ASSERT_TRUE(c.read_line());
    ASSERT_TRUE(c.write_all("a1 STARTTLS\r\n"));
    auto answer = c.read_line();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rfind("a1 OK", 0), 0u) << *answer;
    // The plain-text buffer must be empty before the handshake begins, because any bytes already
    // read past the OK line would belong to the TLS stream.
    EXPECT_EQ(c.buffered(), 0u);
    auto tls = c.start_tls("localhost");
    ASSERT_TRUE(tls) << tls.error().text;
    ASSERT_TRUE(c.write_all("a2 NOOP\r\n"));
    auto noop = c.read_line();
    ASSERT_TRUE(noop) << noop.error().text;
    EXPECT_EQ(noop->rfind("a2 OK", 0), 0u) << *noop;
}

TEST(TransportTest, LinesAndExactBytesSurviveAnySplit) {
    using namespace std::string_literals;
    // The three RAW chunks arrive as separate writes, so lines and the binary run are split across
    // reads. The s suffix keeps the embedded \0 in the string. Trace: "first line", then "second"
    // ended by a bare LF, then 7 bytes "bin\0ary", then the lone "\r\n" as an empty line, then
    // "tail".
    testing::ScriptedServer server({"RAW: first line\r\nsec", "RAW: ond\nbin\0ar"s, "RAW: y\r\ntail\r\n",
                                    "C: done"});
    auto conn = Connection::open("127.0.0.1", server.port());
    ASSERT_TRUE(conn) << conn.error().text;
    auto& c = **conn;
    EXPECT_EQ(*c.read_line(), "first line");
    EXPECT_EQ(*c.read_line(), "second");  // a bare LF ends a line too
    auto exact = c.read_exact(7);
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact, "bin\0ary"s);
    EXPECT_EQ(*c.read_line(), "");
    EXPECT_EQ(*c.read_line(), "tail");
    // Writing this line answers the script's last C: step.
    ASSERT_TRUE(c.write_all("x done\r\n"));
}

TEST(TransportTest, FailuresNameTheirCause) {
    testing::ScriptedServer silent({"SILENT"});
    testing::ScriptedServer closing({"RAW: partial", "DROP"});
    // This server sends 4096 bytes with no line end and then stays silent.
    testing::ScriptedServer endless({"RAW: " + std::string(4096, 'x'), "SILENT"});
    Limits quick;
    quick.read = 300ms;
    quick.write = 300ms;
    quick.connect = 300ms;

    struct Row {
        const char* label;
        std::function<ErrorText()> run;
        const char* expected;
    };
    // A call that succeeded gives "(no failure)", which matches no expected text, so the row fails
    // and shows why.
    auto fail_text = [](auto result) { return result ? ErrorText("(no failure)") : result.take_error(); };
    const std::vector<Row> rows = {
        {"silent server", [&] {
             auto conn = Connection::open("127.0.0.1", silent.port(), quick);
             return fail_text((*conn)->read_line());
         }, "timed out"},
        {"closed mid-line", [&] {
             auto conn = Connection::open("127.0.0.1", closing.port(), quick);
             return fail_text((*conn)->read_line());
         }, "closed the connection"},
        {"nothing listening", [&] {
             // The port comes from a server that has already been destroyed, so nothing listens
             // there and the connect is refused.
             auto port = [] { testing::ScriptedServer gone({}); return gone.port(); }();
             return fail_text(Connection::open("127.0.0.1", port, quick));
         }, "refused"},
        {"empty name", [&] { return fail_text(Connection::open("", 143, quick)); }, "DNS"},
        {"line over the cap", [&] {
             Limits capped = quick;
             // The 1024-byte cap is below the 4096 bytes sent, so read_line must fail on length
             // before the 300 ms read limit runs out.
             capped.max_line = 1024;
             auto conn = Connection::open("127.0.0.1", endless.port(), capped);
             return fail_text((*conn)->read_line());
         }, "longer than 1024 bytes"},
    };
    for (const auto& row : rows) {
        const auto started = std::chrono::steady_clock::now();
        const ErrorText error = row.run();
        EXPECT_NE(error.text.find(row.expected), std::string::npos) << row.label << ": " << error.text;
        // The 5 s bound is far above the 300 ms limits, so a hang in any row shows up as a failure
        // here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << row.label;
    }
}

// The sentences are chosen by keywords in these texts, so a host called
// "auth..." or "ssl0..." must not appear in them.
TEST(TransportTest, DescriptionsNeverRepeatTheServerName) {
    auto tls = Connection::open("127.0.0.1", tls_port());
    ASSERT_TRUE(tls) << tls.error().text;
    // The server's certificate doesn't cover this name, so the handshake must fail without the
    // error text repeating the name.
    auto mismatch = (*tls)->start_tls("auth.ssl0.example");
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().text.find("auth.ssl0"), std::string::npos) << mismatch.error().text;
    EXPECT_NE(mismatch.error().text.find("certificate"), std::string::npos) << mismatch.error().text;

    const auto closed = [] { testing::ScriptedServer gone({}); return gone.port(); }();
    auto refused = Connection::open("127.0.0.1", closed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text.find("127.0.0.1"), std::string::npos) << refused.error().text;
    // Neither the address nor the port may appear in the refusal text.
    EXPECT_EQ(refused.error().text.find(std::to_string(closed)), std::string::npos) << refused.error().text;

    using namespace std::string_literals;
    auto cut = Connection::open("127.0.0.1\0.auth.example"s, closed);
    ASSERT_FALSE(cut);
    EXPECT_NE(cut.error().text.find("NUL"), std::string::npos) << cut.error().text;
}

TEST(TransportTest, ConnectToAFullBacklogTimesOut) {
    // A listener that never accepts, with its one queue place taken: further
    // connection attempts get no answer at all, like a filtered port.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With a backlog of 0 the listener still queues one completed connection, which the first open
    // takes.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t port = ntohs(address.sin_port);
    Limits quick;
    quick.connect = 300ms;
    auto first = Connection::open("127.0.0.1", port, quick);
    ASSERT_TRUE(first) << first.error().text;
    // This attempt gets no answer and must end on the 300 ms connect limit. The listener is closed
    // only after it returns.
    auto second = Connection::open("127.0.0.1", port, quick);
    ::close(listener);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().text.find("timed out"), std::string::npos) << second.error().text;
}

TEST(TransportTest, HandshakeWithSilentServerTimesOut) {
    testing::ScriptedServer silent({"SILENT"});
    Limits quick;
    // Only the read limit is short; it is the limit that must bound a handshake waiting on a
    // server that never replies.
    quick.read = 300ms;
    auto conn = Connection::open("127.0.0.1", silent.port(), quick);
    ASSERT_TRUE(conn);
    auto tls = (*conn)->start_tls("localhost");
    ASSERT_FALSE(tls);
    EXPECT_NE(tls.error().text.find("timed out"), std::string::npos) << tls.error().text;
}

}  // namespace
}  // namespace quibel::transport
