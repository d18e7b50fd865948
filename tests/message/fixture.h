// Reads the small .eml files written for these tests.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace quibel::message::testing {

inline std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUIBEL_MESSAGE_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quibel::message::testing
