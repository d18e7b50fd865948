// For tests that write message files straight into the test Dovecot's maildir:
// the files must belong to the maildir's owner, Dovecot's mail user. Run by
// root (whose server changes to the system user "mail") they are given to it;
// run by anyone else, the server runs as the caller and nothing changes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace quibel::test_support {

// Answers false when the file could not be given to the owner.
inline bool give_to_maildir_owner(const std::filesystem::path& path) {
    if (::geteuid() != 0) return true;
    const char* maildir = std::getenv("QUIBEL_TEST_MAILDIR");
    struct stat owner {};
    if (!maildir || ::stat(maildir, &owner) != 0) return false;
    return ::chown(path.c_str(), owner.st_uid, owner.st_gid) == 0;
}

}  // namespace quibel::test_support
