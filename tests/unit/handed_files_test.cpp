// The add-on files handed to the game: which links may lead to one, and what the game gets for
// a file others could put something else under.
#include "files/handed_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "system/system_error.h"
#include "test_support.h"

namespace mj {
namespace {

constexpr uid_t OTHER_USER = 65534;

// What a path gives when read, as a game reads it.
std::string readThrough(const std::string& path) {
    return test::readBytes(path);
}

struct HandedFilesTest : ::testing::Test {
    test::TempDir dir;
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "files and links of another user take root";
        std::filesystem::create_directory("outside");
        test::writeBytes("outside/ROOTS", "root's file");
        test::writeBytes("outside/THEIRS", "their file");
        ASSERT_EQ(::chown("outside/THEIRS", OTHER_USER, OTHER_USER), 0);
    }
    // A link `name` to `target`, owned by `owner`.
    static void link(const std::string& target, const std::string& name, uid_t owner) {
        std::filesystem::create_symlink(target, name);
        ASSERT_EQ(::lchown(name.c_str(), owner, owner), 0);
    }
};

TEST_F(HandedFilesTest, LinksOfOtherUsersLeadOnlyToTheirOwnFiles) {
    struct Case {
        const char* what;
        std::function<void()> make;  // makes A.WAD
        int error;                   // 0: handed over
        std::string content;
    };
    const std::vector<Case> cases = {
        {"a file of root's", [] { test::writeBytes("A.WAD", "mine"); }, 0, "mine"},
        {"another user's file",
         [] {
             test::writeBytes("A.WAD", "theirs");
             ASSERT_EQ(::chown("A.WAD", OTHER_USER, OTHER_USER), 0);
         },
         0, "theirs"},
        {"root's link to another user's file", [] { link("outside/THEIRS", "A.WAD", 0); }, 0,
         "their file"},
        {"another user's link to their own file",
         [] { link("outside/THEIRS", "A.WAD", OTHER_USER); }, 0, "their file"},
        {"another user's link to root's file", [] { link("outside/ROOTS", "A.WAD", OTHER_USER); },
         EACCES, ""},
        {"root's link to another user's link to root's file",
         [] {
             link("ROOTS", "outside/HOP", OTHER_USER);
             link("outside/HOP", "A.WAD", 0);
         },
         EACCES, ""},
        {"another user's link to a device", [] { link("/dev/zero", "A.WAD", OTHER_USER); }, EINVAL,
         ""},
        {"a FIFO", [] { ASSERT_EQ(::mkfifo("A.WAD", 0666), 0); }, EINVAL, ""},
        {"a folder", [] { std::filesystem::create_directory("A.WAD"); }, EISDIR, ""},
        {"a link to nothing", [] { link("outside/NONE", "A.WAD", 0); }, ENOENT, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("A.WAD");
        std::filesystem::remove("outside/HOP");
        c.make();
        HandedFiles handed;
        try {
            const std::string path = handed.hand("A.WAD");
            EXPECT_EQ(c.error, 0);
            EXPECT_EQ(readThrough(path), c.content);
        } catch (const SystemError& error) {
            EXPECT_EQ(error.errorNumber(), c.error);
            EXPECT_EQ(error.file(), "A.WAD");
        }
    }
}

// In a folder others may write, the game gets a path that leads to the file as it was checked,
// whatever is put under its name after; a program started from here reads it too. In the
// user's own folder, a file of theirs keeps its name.
TEST_F(HandedFilesTest, WhereOthersMayChangeTheNameTheGameGetsTheCheckedFile) {
    test::writeBytes("A.WAD", "checked");
    {
        HandedFiles handed;
        EXPECT_EQ(handed.hand("A.WAD"), "A.WAD");
        EXPECT_EQ(handed.hand("./A.WAD"), "./A.WAD");
    }
    ASSERT_EQ(::chmod(".", 01777), 0);
    std::string path;
    std::string folder;
    {
        HandedFiles handed;
        path = handed.hand("./A.WAD");
        folder = std::filesystem::path(path).parent_path();
        EXPECT_EQ(std::filesystem::path(path).filename(), "A.WAD");
        EXPECT_EQ(handed.hand("A.WAD"), path);
        test::writeBytes("B.WAD", "swapped in");
        std::filesystem::rename("B.WAD", "A.WAD");
        EXPECT_EQ(readThrough(path), "checked");
        const std::string command = "cat '" + path + "' > copy";
        EXPECT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(test::readBytes("copy"), "checked");
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the links are removed with the files";
}

// A copy the game gets by a path (one unpacked into the user's cache) is judged by the folder
// it is in, not by the current one; a link to it is named by its last part.
TEST_F(HandedFilesTest, AFileByPathIsJudgedByItsOwnFolder) {
    std::filesystem::create_directories("cache/m1");
    ASSERT_EQ(::chmod("cache/m1", 0700), 0);
    const std::string own = (dir.path() / "cache/m1/e2m4.wad").string();
    test::writeBytes(own, "copy");
    ASSERT_EQ(::chmod(".", 01777), 0);  // a folder others may write: not what counts here
    {
        HandedFiles handed;
        EXPECT_EQ(handed.hand(own), own);
    }
    ASSERT_EQ(::chmod("cache/m1", 0777), 0);
    HandedFiles handed;
    const std::string path = handed.hand(own);
    EXPECT_NE(path, own);
    EXPECT_EQ(std::filesystem::path(path).filename(), "e2m4.wad");
    EXPECT_EQ(readThrough(path), "copy");
}

}  // namespace
}  // namespace mj
