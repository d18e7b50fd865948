// Trusted roots: exactly the certificates named by the environment, or the
// system store. OpenSSL's own default lookup would add the system folder even
// when only "SSL_CERT_FILE" is set, so the store is filled by hand.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/transport/tls_internal.h"
#include "platform/transport/transport.h"

namespace quibel::transport {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Adds every PEM certificate of one file; returns how many, or -1 when the
// file cannot be opened.
int add_pem_file(X509_STORE* store, const std::string& path) {
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (!bio) {
        ERR_clear_error();
        return -1;
    }
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, cert) == 1) ++added;
        X509_free(cert);
    }
    ERR_clear_error();  // end of file shows as a PEM "no start line" error
    BIO_free(bio);
    return added;
}

}  // namespace

TrustedRoots::TrustedRoots(std::unique_ptr<Store> store) : store_(std::move(store)) {}
TrustedRoots::~TrustedRoots() = default;

TrustedRoots::Store::~Store() {
    if (x509) X509_STORE_free(x509);
}

Result<std::shared_ptr<const TrustedRoots>> TrustedRoots::from_environment() {
    auto store = std::make_unique<Store>();
    store->x509 = X509_STORE_new();
    store->serial = next_roots_serial();
    if (!store->x509) return ErrorText("TLS set-up failed: no memory for the trusted roots");

    const std::string cert_file = environment("SSL_CERT_FILE");
    const std::string cert_dir = environment("SSL_CERT_DIR");
    if (cert_file.empty() && cert_dir.empty()) {
        if (X509_STORE_set_default_paths(store->x509) != 1) {
            ERR_clear_error();
            return ErrorText("TLS set-up failed: the system's trusted roots could not be loaded");
        }
    } else {
        if (!cert_file.empty() && add_pem_file(store->x509, cert_file) < 0) {
            return ErrorText("TLS set-up failed: the trusted roots file named by SSL_CERT_FILE "
                             "could not be read");
        }
        if (!cert_dir.empty()) {
            std::error_code error;
            std::filesystem::directory_iterator it(cert_dir, error), end;
            if (error) {
                return ErrorText("TLS set-up failed: the trusted roots folder named by SSL_CERT_DIR "
                                 "could not be read: " + error.message());
            }
            for (; it != end; it.increment(error)) {
                if (error) break;
                if (it->is_regular_file(error)) add_pem_file(store->x509, it->path().string());
            }
        }
    }
    return std::make_shared<const TrustedRoots>(std::move(store));
}

Result<std::shared_ptr<const TrustedRoots>> TrustedRoots::for_process() {
    static std::once_flag once;
    static Result<std::shared_ptr<const TrustedRoots>>* loaded = nullptr;
    std::call_once(once, [] {
        loaded = new Result<std::shared_ptr<const TrustedRoots>>(from_environment());
    });
    return *loaded;
}

}  // namespace quibel::transport
