#include "platform/vault/secret_string.h"

#include <cstring>
#include <strings.h>
#include <utility>

namespace quibel {

SecretString::SecretString(std::string_view text) {
    if (text.empty()) return;
    data_ = new char[text.size()];
    size_ = text.size();
    std::memcpy(data_, text.data(), size_);
}

SecretString::SecretString(SecretString&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SecretString::~SecretString() { release(); }

void SecretString::release() noexcept {
    if (data_ == nullptr) return;
    // explicit_bzero, unlike memset, survives the optimiser's dead-store removal.
    explicit_bzero(data_, size_);
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
}

void wipe(std::string& secret) noexcept {
    // The whole capacity: a shorter value may sit in front of an older, longer one.
    explicit_bzero(secret.data(), secret.capacity());
    secret.clear();
}

}  // namespace quibel
