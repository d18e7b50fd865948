// Which certificate names a server: a test CA made here signs one certificate
// that names localhost only in its subject and one that names it in its
// subjectAltName; a TLS server on 127.0.0.1 presents each in turn.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "platform/transport/transport.h"
#include "support/temp_folder.h"

namespace quibel::transport {
namespace {

using test_support::TempFolder;

// ca.pem, and <name>.pem / <name>.key signed by it with the given extensions.
void make_certificates(const TempFolder& folder) {
    // Every openssl command runs from inside the temporary folder, and the single quotes keep a
    // path with spaces as one shell word.
    const std::string at = "cd '" + folder.path().string() + "' && ";
    // Each certificate gets a new P-256 key, and -nodes writes it unencrypted so openssl never
    // stops to ask for a passphrase.
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // openssl's messages are thrown away; only the exit status of each std::system call is
    // checked.
    const std::string quiet = " 2>/dev/null";
    // The CA is self-signed for one day, with CA:TRUE and keyCertSign, so the leaf certificates it
    // signs below can chain to it.
    ASSERT_EQ(std::system((at + "openssl req -x509" + key + " -keyout ca.key -out ca.pem -days 1 -subj '/CN=Names CA'"
                           " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign" + quiet)
                              .c_str()),
              0);
    // Both leaves carry CN=localhost. Only alt_name also gets subjectAltName=DNS:localhost, so
    // that extension is the one difference between them.
    for (const std::string name : {"subject_only", "alt_name"}) {
        std::string extensions = "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
        if (name == "alt_name") extensions += "subjectAltName=DNS:localhost\n";
        // The .ext file holds the leaf's extensions and is passed to openssl x509 through
        // -extfile.
        test_support::write_file(folder / (name + ".ext"), extensions);
        // The request and the signing are joined with &&, so a failed request skips the signing
        // and the exit status is non-zero. -CAcreateserial makes the CA's serial file on the first
        // signing.
        ASSERT_EQ(std::system((at + "openssl req" + key + " -keyout " + name + ".key -out " + name +
                               ".csr -subj /CN=localhost" + quiet + " && openssl x509 -req -in " + name +
                               ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile " + name +
                               ".ext -out " + name + ".pem" + quiet)
                                  .c_str()),
                  0);
    }
}

// Accepts one connection on 127.0.0.1, runs the server side of the handshake
// with the given certificate, and writes one line if it succeeds.
class TlsServer {
public:
    // Setup runs to the end and the accept thread starts before the constructor returns, so port()
    // is valid at once and the client may connect straight away.
    TlsServer(const std::string& certificate, const std::string& key) {
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(context_, certificate.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The address is left with port 0, so bind takes any free port, and getsockname then reads
        // the chosen port back into the same struct.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread serves one connection and then ends; a second client would never be accepted.
        thread_ = std::thread([this] {
            // The destructor's shutdown makes a blocked accept4 fail on Linux, so the thread can
            // end even when no client ever came.
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            SSL* session = SSL_new(context_);
            SSL_set_fd(session, fd);
            // "hello\r\n" is 7 bytes and is sent only after a completed handshake. The client's
            // read_line then gives "hello".
            if (SSL_accept(session) == 1) SSL_write(session, "hello\r\n", 7);
            SSL_free(session);
            // A handshake the client refused leaves errors in this thread's OpenSSL queue, and
            // this call empties it.
            ERR_clear_error();
            ::close(fd);
        });
    }
    // Shutting the listener down first is what frees the thread from accept4. Only after the join
    // are the socket and the context the thread used released.
    ~TlsServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }
    std::uint16_t port() const { return port_; }

private:
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

TEST(TlsNamesTest, OnlyTheSubjectAltNameNamesTheServer) {
    TempFolder folder;
    make_certificates(folder);
    ::setenv("SSL_CERT_FILE", (folder / "ca.pem").c_str(), 1);
    ::unsetenv("SSL_CERT_DIR");
    auto roots = TrustedRoots::from_environment();
    ASSERT_TRUE(roots) << roots.error().text;

    // The certificate with subjectAltName must verify and the one naming localhost only in its CN
    // must not, even though the client asks for "localhost" each time.
    for (const auto& [name, verifies] : {std::pair{"alt_name", true}, std::pair{"subject_only", false}}) {
        // Each pass makes a new server for that certificate; its destructor at the end of the pass
        // joins the thread before the next server starts.
        TlsServer server((folder / (std::string(name) + ".pem")).string(), (folder / (std::string(name) + ".key")).string());
        auto connection = Connection::open("127.0.0.1", server.port());
        ASSERT_TRUE(connection) << connection.error().text;
        auto tls = (*connection)->start_tls("localhost", **roots);
        if (verifies) {
            ASSERT_TRUE(tls) << name << ": " << tls.error().text;
            auto line = (*connection)->read_line();
            EXPECT_TRUE(line && *line == "hello") << name;
        } else {
            ASSERT_FALSE(tls) << name;
            // The refusal has to be reported as a certificate problem, not as some other
            // connection failure.
            EXPECT_NE(tls.error().text.find("certificate"), std::string::npos) << tls.error().text;
        }
    }
}

}  // namespace
}  // namespace quibel::transport
