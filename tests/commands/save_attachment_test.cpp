// save_attachment through quibel-cmd: what it writes, what it refuses, and
// that a refused or failed save leaves what was there untouched; its file
// writing called directly where a test acts in the middle of a save.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/support/attachment_file.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using quibel::test_support::read_file;
using quibel::test_support::write_file;

class SaveAttachmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp_ / "home");
        ::setenv("HOME", (temp_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (temp_ / "home").c_str(), 1);
        fs::create_directories(folder_);
    }

    // `as_user`: a prefix such as "setpriv ... --" that runs quibel-cmd as someone else.
    Json save(const std::string& path, const std::string& data, const std::string& as_user = "") {
        const Json request = {{"cmd", "save_attachment"},
                              {"args", {{"payload", {{"path", path}, {"data", data}}}}}};
        { std::ofstream(temp_ / "request") << request.dump() << "\n"; }
        const std::string command = as_user + " '" + QUIBEL_CMD + "' < '" + (temp_ / "request").string() +
                                    "' > '" + (temp_ / "answer").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream answer(temp_ / "answer");
        std::string line;
        std::getline(answer, line);
        return line.empty() ? Json{{"err", "no answer"}} : Json::parse(line);
    }

    // Only the files a test made itself: no temporary file may stay behind.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    quibel::test_support::TempFolder temp_;
    const fs::path folder_ = temp_ / "Downloads";
};

TEST_F(SaveAttachmentTest, WritesTheDecodedBytesOverAnExistingFile) {
    const fs::path target = folder_ / "notes.txt";
    write_file(target, "an older and much longer content than the new one");
    EXPECT_EQ(save(target.string(), "aGVsbG8=")["ok"], target.string());
    EXPECT_EQ(read_file(target), "hello");
    EXPECT_EQ(save((folder_ / "empty").string(), "")["ok"], (folder_ / "empty").string());
    EXPECT_EQ(read_file(folder_ / "empty"), "");
    EXPECT_EQ(save((folder_ / "bytes").string(), "AP8A/w==")["ok"], (folder_ / "bytes").string());
    EXPECT_EQ(read_file(folder_ / "bytes"), std::string("\x00\xff\x00\xff", 4));
    const std::string longest(255, 'n');  // the longest name a folder entry may have
    EXPECT_EQ(save((folder_ / longest).string(), "aGk=")["ok"], (folder_ / longest).string());
    EXPECT_EQ(read_file(folder_ / longest), "hi");
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"bytes", "empty", longest, "notes.txt"}));
}

TEST_F(SaveAttachmentTest, RefusalsLeaveTheTargetAsItWas) {
    const fs::path target = folder_ / "kept.txt";
    write_file(target, "kept");
    fs::create_directories(folder_ / "a folder");
    const std::string unreadable = "The attachment could not be read.";
    struct Case {
        std::string path;
        std::string data;
        std::string sentence;  // a prefix
    };
    const std::vector<Case> cases = {
        {target.string(), "aGV$bG8=", unreadable},
        {target.string(), "aGVsbG8", unreadable},      // no padding
        {target.string(), "aGVs\r\nbG8=", unreadable}, // line break
        {target.string(), "aG=sbG8=", unreadable},     // padding inside
        {target.string(), "a===", unreadable},
        {"kept.txt", "aGVsbG8=", "Could not save the attachment: “kept.txt” is not a full path."},
        {std::string(5000, 'k'), "aGVsbG8=",
         "Could not save the attachment: “" + std::string(40, 'k') + "…” is not a full path."},
        // Read as a C string this would be the kept file itself.
        {target.string() + std::string("\0.new", 5), "aGVsbG8=",
         "Could not save the attachment: the file path contains a NUL character."},
        {(folder_ / "missing" / "x.txt").string(), "aGVsbG8=",
         "Could not save the attachment: No such file or directory"},
        {(folder_ / "a folder").string(), "aGVsbG8=", "Could not save the attachment: Is a directory"},
    };
    for (const auto& each : cases) {
        const Json answer = save(each.path, each.data);
        ASSERT_TRUE(answer.contains("err")) << each.path << " " << each.data << " -> " << answer;
        EXPECT_EQ(answer["err"].get<std::string>().rfind(each.sentence, 0), 0u) << answer["err"];
    }
    EXPECT_EQ(read_file(target), "kept");
    EXPECT_TRUE(fs::is_directory(folder_ / "a folder"));
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"a folder", "kept.txt"}));
}

struct stat status_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

TEST_F(SaveAttachmentTest, AReplacedFileKeepsItsOwnerModeAndLinks) {
    const fs::path secret = folder_ / "secret.txt";
    write_file(secret, "old");
    ::chmod(secret.c_str(), 0600);
    EXPECT_EQ(save(secret.string(), "aGVsbG8=")["ok"], secret.string());
    EXPECT_EQ(read_file(secret), "hello");
    EXPECT_EQ(status_of(secret).st_mode & 07777, 0600u);

    // Set-user-ID is not carried over to content that came by mail.
    const fs::path tool = folder_ / "tool";
    write_file(tool, "old");
    ::chmod(tool.c_str(), 04755);
    EXPECT_EQ(save(tool.string(), "aGVsbG8=")["ok"], tool.string());
    EXPECT_EQ(status_of(tool).st_mode & 07777, 0755u);

    // Through a link (relative, to a file in another folder): the file changes, the link stays.
    fs::create_directories(temp_ / "elsewhere");
    write_file(temp_ / "elsewhere" / "real.txt", "old");
    fs::create_symlink("../elsewhere/real.txt", folder_ / "link.txt");
    EXPECT_EQ(save((folder_ / "link.txt").string(), "aGVsbG8=")["ok"], (folder_ / "link.txt").string());
    EXPECT_TRUE(fs::is_symlink(folder_ / "link.txt"));
    EXPECT_EQ(read_file(temp_ / "elsewhere" / "real.txt"), "hello");

    if (::geteuid() == 0) {  // only root can give a file to someone else
        const fs::path theirs = folder_ / "theirs.txt";
        write_file(theirs, "old");
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        ::chmod(theirs.c_str(), 0640);
        EXPECT_EQ(save(theirs.string(), "aGVsbG8=")["ok"], theirs.string());
        EXPECT_EQ(status_of(theirs).st_uid, 65534u);
        EXPECT_EQ(status_of(theirs).st_gid, 65534u);
        EXPECT_EQ(status_of(theirs).st_mode & 07777, 0640u);
    }
    std::vector<std::string> expected = {"link.txt", "secret.txt", "tool"};
    if (::geteuid() == 0) expected.insert(expected.begin() + 2, "theirs.txt");
    EXPECT_EQ(folder_entries(), expected);
}

// Another name of the same file sees the new content: the file is written in
// place rather than replaced by a new one under this name only.
TEST_F(SaveAttachmentTest, AHardLinkedFileChangesUnderEveryName) {
    const fs::path first = folder_ / "first.txt";
    write_file(first, "old");
    fs::create_hard_link(first, folder_ / "second.txt");
    const ino_t inode = status_of(first).st_ino;
    EXPECT_EQ(save(first.string(), "aGVsbG8=")["ok"], first.string());
    EXPECT_EQ(read_file(first), "hello");
    EXPECT_EQ(read_file(folder_ / "second.txt"), "hello");
    EXPECT_EQ(status_of(first).st_ino, inode);
    EXPECT_EQ(status_of(first).st_nlink, 2u);
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"first.txt", "second.txt"}));
}

// A user who may write a file of someone else (through its group) can save
// over it, in a folder of theirs or in one the user may not add files to; the
// file stays its owner's, with its group and mode. quibel-cmd runs as an
// ordinary user for this, so only root can set the scene.
TEST_F(SaveAttachmentTest, AFileOfAnotherUserThatTheUserMayWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the save as an ordinary user";
    constexpr uid_t owner = 65534, saver = 4243;
    constexpr gid_t shared_group = 4242;
    const std::string as_saver = "setpriv --reuid=" + std::to_string(saver) + " --regid=" + std::to_string(saver) +
                                 " --groups=" + std::to_string(shared_group) + " --";
    ASSERT_EQ(::chmod(temp_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown((temp_ / "home").c_str(), saver, saver), 0);
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    struct Case {
        const char* label;
        mode_t folder_mode;  // of a folder owned by root
        mode_t file_mode;
        bool saved;
    };
    const std::vector<Case> cases = {
        {"the user may add files to the folder", 01777, 0664, true},
        {"the user may not add files to the folder", 0755, 0664, true},
        {"only its owner may write it", 01777, 0644, false},
    };
    for (const auto& each : cases) {
        const fs::path folder = folder_ / each.label;
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), each.folder_mode), 0);
        const fs::path target = folder / "shared.txt";
        write_file(target, "old");
        ASSERT_EQ(::chown(target.c_str(), owner, shared_group), 0);
        ASSERT_EQ(::chmod(target.c_str(), each.file_mode), 0);
        const Json answer = save(target.string(), "aGVsbG8=", as_saver);
        if (each.saved) {
            EXPECT_EQ(answer["ok"], target.string()) << each.label << " -> " << answer;
            EXPECT_EQ(read_file(target), "hello") << each.label;
        } else {
            EXPECT_EQ(answer["err"], "Could not save the attachment: Permission denied") << each.label;
            EXPECT_EQ(read_file(target), "old") << each.label;
        }
        const struct stat after = status_of(target);
        EXPECT_EQ(after.st_uid, owner) << each.label;
        EXPECT_EQ(after.st_gid, shared_group) << each.label;
        EXPECT_EQ(after.st_mode & 07777, each.file_mode) << each.label;
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path().filename());
        EXPECT_EQ(entries, std::vector<std::string>{"shared.txt"}) << each.label << ": no temporary file stays";
    }
}

// What a command prints, or nothing when it fails.
std::string output_of(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char chunk[512];
    while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
    return ::pclose(pipe) == 0 ? output : std::string();
}

// The access list as getfacl prints it, by number and without the file's name.
std::string access_list(const fs::path& path) {
    return output_of("getfacl --omit-header --numeric --absolute-names '" + path.string() + "' 2>/dev/null");
}

bool set_access_list(const fs::path& path, const std::string& entries) {
    return std::system(("setfacl -m '" + entries + "' '" + path.string() + "' 2>/dev/null").c_str()) == 0;
}

std::string attribute(const fs::path& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(size));
}

// With an access list the group bits of the mode are its mask: a new file that
// took only the mode would give the owning group what the named entries had.
// Saved by the file's owner, whoever that is; the save still replaces the file
// whole (a new inode), so a failed write cannot leave half of it.
TEST_F(SaveAttachmentTest, AReplacedFileKeepsItsAccessListAndAttributes) {
    constexpr uid_t other_owner = 4243;
    struct Case {
        const char* label;
        mode_t mode;
        const char* entries;
        const char* attribute;  // a user attribute the file carries, or null
    };
    const std::vector<Case> cases = {
        {"a named user who may write", 0640, "user:1234:rw-", "user.origin"},
        {"a named group who may read", 0600, "group:4321:r--", nullptr},
    };
    std::vector<uid_t> owners = {::geteuid()};
    if (::geteuid() == 0) {
        owners.push_back(other_owner);
        ASSERT_EQ(::chmod(temp_.path().c_str(), 0755), 0);
        fs::create_directories(temp_ / "other home");
        ASSERT_EQ(::chown((temp_ / "other home").c_str(), other_owner, other_owner), 0);
        ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    }
    for (const uid_t owner : owners) {
        const std::string as_owner =
            owner == ::geteuid() ? "" : "setpriv --reuid=" + std::to_string(owner) + " --regid=" +
                                            std::to_string(owner) + " --clear-groups -- env HOME='" +
                                            (temp_ / "other home").string() + "' XDG_DATA_HOME='" +
                                            (temp_ / "other home").string() + "'";
        for (const auto& each : cases) {
            const std::string label = std::string(each.label) + ", saved by uid " + std::to_string(owner);
            const fs::path folder = folder_ / (std::to_string(owner) + " " + each.label);
            fs::create_directories(folder);
            ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
            const fs::path target = folder / "shared.txt";
            write_file(target, "old");
            ASSERT_EQ(::chown(target.c_str(), owner, owner), 0);
            ASSERT_EQ(::chmod(target.c_str(), each.mode), 0);
            if (!set_access_list(target, each.entries)) GTEST_SKIP() << "this file system takes no access list";
            if (each.attribute) {
                if (::setxattr(target.c_str(), each.attribute, "mail", 4, 0) != 0 && errno == ENOTSUP)
                    GTEST_SKIP() << "this file system takes no user attribute";
                ASSERT_EQ(attribute(target, each.attribute), "mail") << label;
            }
            const std::string list_before = access_list(target);
            ASSERT_NE(list_before.find(each.entries), std::string::npos) << list_before;
            const struct stat before = status_of(target);  // the mode's group bits are now the mask

            EXPECT_EQ(save(target.string(), "aGVsbG8=", as_owner)["ok"], target.string()) << label;
            EXPECT_EQ(read_file(target), "hello") << label;
            EXPECT_EQ(access_list(target), list_before) << label;
            if (each.attribute) {
                EXPECT_EQ(attribute(target, each.attribute), "mail") << label;
            }
            const struct stat after = status_of(target);
            EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << label;
            EXPECT_EQ(after.st_uid, owner) << label;
            EXPECT_NE(after.st_ino, before.st_ino) << label << ": replaced through a rename";
            std::vector<std::string> entries;
            for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path().filename());
            EXPECT_EQ(entries, std::vector<std::string>{"shared.txt"}) << label << ": no temporary file stays";
        }
    }
}

// A folder's default list reaches a file saved new there, and not one saved
// over a file that had no list of its own.
TEST_F(SaveAttachmentTest, AFoldersDefaultListGoesOnlyToNewFiles) {
    const fs::path plain = folder_ / "plain.txt";
    write_file(plain, "old");
    ASSERT_EQ(::chmod(plain.c_str(), 0640), 0);
    const std::string plain_list = access_list(plain);
    if (!set_access_list(folder_, "default:user:1234:r--")) GTEST_SKIP() << "this file system takes no access list";

    const fs::path fresh = folder_ / "fresh.txt";
    EXPECT_EQ(save(fresh.string(), "aGVsbG8=")["ok"], fresh.string());
    EXPECT_NE(access_list(fresh).find("user:1234:r--"), std::string::npos) << access_list(fresh);
    EXPECT_EQ(save(plain.string(), "aGVsbG8=")["ok"], plain.string());
    EXPECT_EQ(read_file(plain), "hello");
    EXPECT_EQ(access_list(plain), plain_list);
    EXPECT_EQ(status_of(plain).st_mode & 07777, 0640u);
}

// Whoever may write the folder can put something else under the name while
// the save runs. The new file takes its rights from the file that was checked,
// never from the one the name came to lead to, which has an access list and an
// attribute of its own and gives its group more.
TEST_F(SaveAttachmentTest, ANameTakenOverDuringTheSaveLendsTheNewFileNoRights) {
    const fs::path outside = temp_ / "elsewhere" / "outside.txt";
    fs::create_directories(outside.parent_path());
    write_file(outside, "outside");
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
    if (!set_access_list(outside, "user:5099:rwx,group:6099:rwx"))
        GTEST_SKIP() << "this file system takes no access list";
    if (::setxattr(outside.c_str(), "user.mark", "outside", 7, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "this file system takes no user attribute";
    const std::string outside_list = access_list(outside);
    struct Case {
        const char* label;
        void (*make)(const fs::path& outside, const fs::path& name);  // a name for the other file
    };
    const std::vector<Case> cases = {
        {"a link to another file", [](const fs::path& to, const fs::path& name) { fs::create_symlink(to, name); }},
        {"another name of another file",
         [](const fs::path& to, const fs::path& name) { fs::create_hard_link(to, name); }},
    };
    const fs::path target = folder_ / "saved.txt";
    for (const auto& each : cases) {
        fs::remove(target);
        write_file(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        ASSERT_TRUE(set_access_list(target, "user:5010:r--"));
        ASSERT_EQ(::setxattr(target.c_str(), "user.mark", "target", 6, 0), 0);
        const std::string list_before = access_list(target);
        const mode_t mode_before = status_of(target).st_mode & 07777;

        quibel::commands::after_target_checked = [&](const fs::path& checked) {
            each.make(outside, folder_ / "taking over");
            ASSERT_EQ(::rename((folder_ / "taking over").c_str(), checked.c_str()), 0);
        };
        const auto saved = quibel::commands::write_attachment_file(target.string(), "hello");
        quibel::commands::after_target_checked = nullptr;

        ASSERT_TRUE(saved) << each.label << ": " << saved.error().text;
        const struct stat after = status_of(target);
        EXPECT_TRUE(S_ISREG(after.st_mode)) << each.label;
        EXPECT_EQ(read_file(target), "hello") << each.label;
        EXPECT_EQ(attribute(target, "user.mark"), "target") << each.label;
        EXPECT_EQ(access_list(target), list_before) << each.label;
        EXPECT_EQ(after.st_mode & 07777, mode_before) << each.label;
        EXPECT_EQ(read_file(outside), "outside") << each.label;
        EXPECT_EQ(access_list(outside), outside_list) << each.label;
        EXPECT_EQ(attribute(outside, "user.mark"), "outside") << each.label;
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"saved.txt"}) << each.label << ": no temporary file stays";
    }
}

TEST_F(SaveAttachmentTest, OnlyRegularFilesAreReplaced) {
    const fs::path pipe = folder_ / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink(folder_ / "nowhere", folder_ / "dangling");
    struct Case {
        fs::path path;
        std::string sentence;
    };
    std::vector<Case> cases = {
        {pipe, "Could not save the attachment: “" + pipe.string() + "” is not a regular file."},
        {folder_ / "dangling", "Could not save the attachment: No such file or directory"},
    };
    const fs::path device = folder_ / "null";
    if (::geteuid() == 0) {
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        cases.push_back({device, "Could not save the attachment: “" + device.string() + "” is not a regular file."});
    } else {
        const fs::path read_only = folder_ / "read-only";
        write_file(read_only, "kept");
        ::chmod(read_only.c_str(), 0400);
        cases.push_back({read_only, "Could not save the attachment: Permission denied"});
    }
    for (const auto& each : cases) EXPECT_EQ(save(each.path.string(), "aGVsbG8=")["err"], each.sentence) << each.path;
    EXPECT_TRUE(S_ISFIFO(status_of(pipe).st_mode));
    EXPECT_TRUE(fs::is_symlink(folder_ / "dangling"));
    EXPECT_FALSE(fs::exists(folder_ / "nowhere"));
    if (::geteuid() == 0) {
        EXPECT_TRUE(S_ISCHR(status_of(device).st_mode));
    }
    EXPECT_EQ(folder_entries().size(), 3u) << "no temporary file stays behind";
}

TEST_F(SaveAttachmentTest, SavesUpToFiftyMebibytes) {
    // 52,428,800 bytes is 17,476,266 groups of three and two bytes more.
    std::string largest;
    largest.reserve(70'000'000);
    for (int group = 0; group < 17'476'266; ++group) largest += "AAAA";
    std::string too_large = largest + "AAAA";
    largest += "AAA=";
    const fs::path target = folder_ / "large.bin";
    write_file(target, "small");
    EXPECT_EQ(save(target.string(), too_large)["err"], "That attachment is too large to save.");
    EXPECT_EQ(read_file(target), "small");
    EXPECT_EQ(save(target.string(), largest)["ok"], target.string());
    EXPECT_EQ(fs::file_size(target), 52'428'800u);
}

}  // namespace
