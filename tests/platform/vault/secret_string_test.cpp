#include "platform/vault/secret_string.h"

#include <gtest/gtest.h>

#include <utility>

namespace quibel {
namespace {

TEST(SecretString, HoldsBytesAndMovesOwnership) {
    SecretString secret(std::string_view("p\0w", 3));
    EXPECT_EQ(secret.view(), std::string_view("p\0w", 3));

    SecretString moved(std::move(secret));
    EXPECT_EQ(moved.view(), std::string_view("p\0w", 3));
    EXPECT_TRUE(secret.empty());  // the moved-from side no longer points at the bytes

    SecretString assigned("old");
    assigned = std::move(moved);
    EXPECT_EQ(assigned.size(), 3u);
    EXPECT_TRUE(SecretString().view().empty());
}

TEST(SecretString, WipeClearsTheWholeBuffer) {
    std::string password = "a long password that lives on the heap";
    password = "short";  // the longer value still sits behind it in the buffer
    const char* buffer = password.data();
    const std::size_t capacity = password.capacity();
    wipe(password);
    EXPECT_TRUE(password.empty());
    for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], '\0') << "byte " << i;
}

}  // namespace
}  // namespace quibel
