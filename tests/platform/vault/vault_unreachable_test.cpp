/*
 * Checks that reading, storing and deleting a saved password each come back promptly, with the
 * user's sentence, when the session bus refuses every connection. The fixture makes a fresh
 * temporary folder, binds a Unix socket in it, closes the socket and points
 * DBUS_SESSION_BUS_ADDRESS at that path. A connection attempt there is refused at once. Each vault
 * call runs under within_deadline, so a call that hangs ends the run instead of stalling it, and
 * TearDown removes the folder with the socket file.
 */
#include "platform/vault/vault.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "vault_test_support.h"

namespace quibel::vault {
namespace {

using test_support::not_found_sentence;
using test_support::store_failed;
using test_support::within_deadline;

// A session bus address whose socket was bound and closed again: connecting is
// refused at once, and nothing may be started in its place.
class NoSecretService : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a writable
        // array; the unique folder gives each run its own socket path.
        char pattern[] = "/tmp/quibel-no-bus-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        const std::string socket_path = folder_ + "/bus";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // One byte is held back, and the zero-initialised address supplies the terminating zero.
        socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The socket file stays on disk with no listener behind it, so a client's connect fails
        // with "Connection refused", the text the test expects.
        close(fd);
        // The last argument 1 replaces any bus address already in the environment.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path).c_str(), 1);
        unsetenv("DISPLAY");  // no X11 autolaunch of a bus either
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string folder_;
};

TEST_F(NoSecretService, EveryOperationAnswersAtOnceWithTheStorageSentence) {
    const std::string unreachable =
        "Couldn't access platform storage: Could not connect: Connection refused";

    // A failed read is reported as the not-found sentence, with the storage error in its
    // parentheses.
    Result<SecretString> read = within_deadline([] { return read_saved_password("a1"); });
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text, not_found_sentence(unreachable));

    Result<void> stored = within_deadline([] { return store_password("a1", "pw"); });
    ASSERT_FALSE(stored.ok());
    // A failed store is the fixed prefix followed by the same storage error.
    EXPECT_EQ(stored.error().text, store_failed + unreachable);

    // delete_password's result is not inspected; the check is only that it returns within the
    // deadline.
    within_deadline([] { delete_password("a1"); return 0; });
}

}  // namespace
}  // namespace quibel::vault
