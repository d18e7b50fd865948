/*
 * Makes the per-start bridge key by filling 16 bytes from getrandom and encoding them as Z85 text
 * of 20 characters.
 */
#include "platform/shell/bridge_key.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace quibel::shell {

std::string z85_encode(std::span<const unsigned char> bytes) {
    static constexpr char kAlphabet[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::string text;
    // Trailing bytes short of a full group of four are dropped; 16 bytes give four groups.
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        std::uint32_t value = (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
                              (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
        char group[5];
        for (int i = 4; i >= 0; --i) {
            group[i] = kAlphabet[value % 85];
            value /= 85;
        }
        text.append(group, 5);
    }
    return text;
}

Result<std::string> generate_bridge_key() {
    unsigned char bytes[16];
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted, so the loop retries EINTR and
    // keeps filling until all 16 are set.
    while (filled < sizeof bytes) {
        ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return ErrorText(std::string("the system's random source failed: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return z85_encode(bytes);
}

}  // namespace quibel::shell
