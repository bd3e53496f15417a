// Files the user may not read or write. Root ignores permissions, so as root the checks run in
// a child process that has become the user "nobody".
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "catalogue/catalogue_file.h"
#include "system/system_error.h"
#include "test_support.h"
#include "wad/level_name.h"
#include "wad/level_search.h"

namespace mj {
namespace {

constexpr uid_t NOBODY = 65534;

// Runs the check as an unprivileged user; its exit status is 0 when the check held.
int runUnprivileged(const std::function<bool()>& check) {
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(3);
        }
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

DosError errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const SystemError& error) {
        return error.error();
    }
    return DosError::IllegalFunctionCall;  // stands for "no error" here
}

struct PermissionTest : ::testing::Test {
    test::TempDir dir;
    void SetUp() override {
        // Everyone may enter and read the directory; only its owner may write in it.
        chmod(dir.path().c_str(), 0755);
    }
};

TEST_F(PermissionTest, UnreadableCatalogueAndAddonAreReportedAsPermissionDenied) {
    test::writeBytes("MAPJMP.DAT", test::catalogueWith({}));
    test::writeBytes("LOCKED.WAD", "E1M1x");
    chmod("MAPJMP.DAT", 0);
    chmod("LOCKED.WAD", 0);
    EXPECT_EQ(runUnprivileged([] {
                  return errorOf([] { loadCatalogue(); }) == DosError::PermissionDenied &&
                         errorOf([] { test::levelTagOf("LOCKED.WAD"); }) ==
                             DosError::PermissionDenied;
              }),
              0);
}

TEST_F(PermissionTest, CatalogueInADirectoryTheUserCannotWriteIsNotSavedAndStaysWhole) {
    // Without root the file can only be the user's own, which is written in place (below).
    if (geteuid() != 0) GTEST_SKIP() << "the case needs a catalogue of another owner (root)";
    const std::string old = test::catalogueWith({});
    test::writeBytes("MAPJMP.DAT", old);
    chmod("MAPJMP.DAT", 0644);
    EXPECT_EQ(runUnprivileged([] {
                  CatalogueRecords records = loadCatalogue();
                  records[0] = test::makeRecord("E1M1", "NEW");
                  return errorOf([&] { saveCatalogue(records); }) == DosError::PermissionDenied;
              }),
              0);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(test::readBytes("MAPJMP.DAT"), old);
}

TEST_F(PermissionTest, TheUsersOwnCatalogueInADirectoryTheyCannotWriteIsSavedInPlace) {
    test::writeBytes("MAPJMP.DAT", test::catalogueWith({}));
    chmod("MAPJMP.DAT", 0644);
    if (geteuid() == 0) {
        ASSERT_EQ(chown("MAPJMP.DAT", NOBODY, NOBODY), 0);  // the checking user's own file
    }
    struct stat before {};
    ASSERT_EQ(stat("MAPJMP.DAT", &before), 0);
    chmod(dir.path().c_str(), 0555);
    EXPECT_EQ(runUnprivileged([] {
                  CatalogueRecords records = loadCatalogue();
                  records[0] = test::makeRecord("E1M1", "NEW");
                  return errorOf([&] { saveCatalogue(records); }) == DosError::IllegalFunctionCall;
              }),
              0);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(test::readBytes("MAPJMP.DAT"),
              test::catalogueWith({test::makeRecord("E1M1", "NEW")}));
    struct stat after {};
    ASSERT_EQ(stat("MAPJMP.DAT", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

}  // namespace
}  // namespace mj
