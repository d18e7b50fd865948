// Test helpers: a fresh folder under /tmp removed at the end of the test, and
// whole-file reads and writes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quibel::test_support {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quibel-test-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX of the pattern's own buffer and creates the folder,
        // so the folder's real name is what gets copied into path_; on failure the constructor
        // throws and no folder is left to remove.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        // The error_code overload keeps the destructor from throwing when the folder is already
        // gone or cannot be fully removed.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A missing or unreadable file gives an empty string, not an error.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // Replaces any existing contents; if the file cannot be opened, nothing is written and no
    // error is raised.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace quibel::test_support
