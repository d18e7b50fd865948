// SecretString: owns the bytes of a secret (a password) and overwrites them with
// zeros when it is destroyed or moved from. It is never copied implicitly and
// never prints itself; view() is the one way to the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quibel {

class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string_view text);
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(SecretString&& other) noexcept;
    ~SecretString();

    std::string_view view() const { return {data_, size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    void release() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Overwrites the whole buffer of a std::string that held a secret, then empties it.
void wipe(std::string& secret) noexcept;

}  // namespace quibel
