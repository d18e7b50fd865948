// `cmake --install` of this build into a fresh prefix, as a user installs the
// program: the executable, a desktop entry that desktop-file-validate accepts
// and that starts the installed program, and the icons in their sizes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using quibel::test_support::read_file;
using quibel::test_support::TempFolder;

struct CommandRun {
    int status = -1;
    std::string output;
};

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

CommandRun run_shell(const std::string& command) {
    CommandRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, read);
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

CommandRun install_into(const fs::path& prefix) {
    return run_shell(quoted(QUIBEL_CMAKE) + " --install " + quoted(QUIBEL_BUILD_DIR) + " --prefix " +
                     quoted(prefix.string()));
}

// Width and height from a PNG's IHDR chunk; {0, 0} when the file is no PNG.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& path) {
    const std::string bytes = read_file(path);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {word(16), word(20)};
}

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> entry_keys(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    std::string line;
    bool in_group = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("[")) in_group = line == "[Desktop Entry]";
        auto equals = line.find('=');
        if (in_group && equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

const fs::path kEntry = "share/applications/app.quibel.mail.desktop";

TEST(Install, PutsTheProgramTheEntryAndEveryIconSizeUnderThePrefix) {
    TempFolder temp;
    const fs::path prefix = temp / "install root";
    const CommandRun install = install_into(prefix);
    ASSERT_EQ(install.status, 0) << install.output;

    const fs::path program = prefix / "bin/quibel";
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0) << install.output;
    EXPECT_TRUE(S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR)) << program;
    EXPECT_TRUE(fs::is_regular_file(prefix / kEntry));

    const std::vector<std::pair<std::string, std::uint32_t>> sizes = {
        {"16x16", 16}, {"22x22", 22}, {"24x24", 24}, {"32x32", 32}, {"48x48", 48}, {"64x64", 64},
        {"128x128", 128}, {"128x128@2", 256}, {"256x256", 256}, {"512x512", 512}};
    for (const auto& [folder, pixels] : sizes) {
        const fs::path icon = prefix / "share/icons/hicolor" / folder / "apps/app.quibel.mail.png";
        EXPECT_EQ(png_size(icon), std::make_pair(pixels, pixels)) << icon;
    }
    const fs::path scalable = prefix / "share/icons/hicolor/scalable/apps/app.quibel.mail.svg";
    EXPECT_EQ(read_file(scalable), read_file(fs::path(QUIBEL_SOURCE_DIR) / "icons/icon.svg"));
}

TEST(Install, DesktopEntryIsValidAndStartsTheInstalledProgram) {
    TempFolder temp;
    const fs::path prefix = temp / "install root";
    const CommandRun install = install_into(prefix);
    ASSERT_EQ(install.status, 0) << install.output;

    const CommandRun validate = run_shell("desktop-file-validate " + quoted((prefix / kEntry).string()));
    EXPECT_EQ(validate.status, 0) << validate.output;
    EXPECT_EQ(validate.output, "");

    auto keys = entry_keys(read_file(prefix / kEntry));
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Quibel");
    // The full path of the installed program, quoted for the blank in the prefix.
    EXPECT_EQ(keys["Exec"], "\"" + (prefix / "bin/quibel").string() + "\"");
    EXPECT_EQ(keys["Icon"], "app.quibel.mail");
    // The program takes no mailto address, so it claims no link handling.
    EXPECT_EQ(keys.count("MimeType"), 0u);
}

// `sudo cmake --install build` and the builder's own install to ~/.local, in
// either order: whatever an install leaves in the build folder belongs to
// whoever ran it, so it leaves only CMake's list of installed files, and an
// install goes on over a list it cannot write.
TEST(Install, LeavesNothingInTheBuildFolderThatAnotherUsersInstallWouldNeed) {
    TempFolder temp;
    // Older builds may hold copies from before; only this install's count.
    const auto before = fs::file_time_type::clock::now() - std::chrono::seconds(2);
    const CommandRun first = install_into(temp / "first");
    ASSERT_EQ(first.status, 0) << first.output;
    std::error_code error;
    for (fs::recursive_directory_iterator it(QUIBEL_BUILD_DIR, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename() != kEntry.filename()) continue;
        EXPECT_LT(fs::last_write_time(it->path(), error), before) << "a copy of the entry in the build folder: "
                                                                  << it->path();
    }

    const fs::path manifest = fs::path(QUIBEL_BUILD_DIR) / "install_manifest.txt";
    ASSERT_TRUE(fs::exists(manifest));
    if (::geteuid() == 0) return;  // root writes any file: only a user meets root's list
    fs::permissions(manifest, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const CommandRun second = install_into(temp / "second");
    EXPECT_EQ(second.status, 0) << second.output;
    fs::permissions(manifest, fs::perms::owner_write, fs::perm_options::add, error);
}

TEST(Install, RefusesAPrefixTheEntryCannotCarry) {
    TempFolder temp;
    const fs::path prefix = temp / "price$HOME";
    const CommandRun install = install_into(prefix);
    EXPECT_NE(install.status, 0) << install.output;
    EXPECT_NE(install.output.find("cannot carry"), std::string::npos) << install.output;
    EXPECT_FALSE(fs::exists(prefix / kEntry));
}

}  // namespace
