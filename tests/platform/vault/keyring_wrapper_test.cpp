// tests/support/with-keyring clears the keyring folder of the session it makes.
// Entered straight at its second stage (QUIBEL_KEYRING_STAGE=inside, as a
// variable left in a shell would do) it must leave a user's keyrings alone.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using quibel::test_support::read_file;
using quibel::test_support::TempFolder;
using quibel::test_support::write_file;

struct WrapperRun {
    int status = -1;
    std::string errors;
};

// Runs the wrapper around `true` with `variables` (env's words, quoted by the caller).
WrapperRun with_keyring(const TempFolder& temp, const std::string& variables) {
    const fs::path errors = temp / "stderr";
    const std::string command = "env " + variables + " '" + QUIBEL_WITH_KEYRING + "' true 2>'" +
                                errors.string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(errors)};
}

TEST(WithKeyring, SecondStageOutsideItsOwnScratchFolderKeepsTheKeyrings) {
    struct Case {
        const char* name;
        bool scratch_named;    // QUIBEL_KEYRING_SCRATCH names the temporary folder
        bool marked;           // which carries the first stage's mark
        const char* data_home; // XDG_DATA_HOME, under the temporary folder
    };
    for (const Case& c : {Case{"no scratch folder named", false, false, "data"},
                          Case{"a scratch folder without the mark", true, false, "data"},
                          Case{"a data folder outside the scratch folder", true, true, "elsewhere/data"}}) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path keyring = temp / c.data_home / "keyrings/login.keyring";
        fs::create_directories(keyring.parent_path());
        write_file(keyring, "the user's passwords");
        if (c.marked) write_file(temp / ".with-keyring", "");
        // No bus to reach: a wrapper that went on could start a keyring nowhere.
        std::string variables = "-u DISPLAY QUIBEL_KEYRING_STAGE=inside DBUS_SESSION_BUS_ADDRESS=unix:path='" +
                                (temp / "no-bus").string() + "' XDG_DATA_HOME='" + (temp / c.data_home).string() +
                                "' XDG_RUNTIME_DIR='" + temp.path().string() + "'";
        variables += " QUIBEL_KEYRING_SCRATCH='" + (c.scratch_named ? temp.path().string() : "") + "'";

        const WrapperRun run = with_keyring(temp, variables);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.errors.find("outside its own scratch folder"), std::string::npos) << run.errors;
        EXPECT_EQ(read_file(keyring), "the user's passwords");
    }
}

TEST(WithKeyring, AnOrdinaryRunLeavesTheCallersDataFolderAlone) {
    TempFolder temp;
    const fs::path keyring = temp / "data/keyrings/login.keyring";
    fs::create_directories(keyring.parent_path());
    write_file(keyring, "the user's passwords");

    const WrapperRun run = with_keyring(temp, "QUIBEL_KEYRING_STAGE= XDG_DATA_HOME='" + (temp / "data").string() + "'");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(read_file(keyring), "the user's passwords");
}

}  // namespace
