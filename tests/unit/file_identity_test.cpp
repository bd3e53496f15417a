// Writing a file keeps its identity: owner, group, mode, hard links, a link the user made, write
// protection; a failure at any step leaves one whole file and no temporary file behind. Cases
// for an unprivileged user run in a child process that has become "nobody".
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "files/recovery.h"
#include "files/write.h"
#include "files/write_faults.h"
#include "system/system_error.h"
#include "test_support.h"

namespace mj {
namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;
const std::string OLD = "old content\r\n";
const std::string NEW = "the new content, longer than the old\r\n";

// The errno a write fails with, 0 when it succeeds.
int writeError(const std::string& name, const std::string& bytes) {
    try {
        writeFileKeepingIdentity(name, bytes);
    } catch (const SystemError& error) {
        EXPECT_EQ(error.file(), name);
        return error.errorNumber();
    }
    return 0;
}

// Runs the action in a child process as "nobody" (when run as root); returns what it returned,
// or 255 when the child could not drop its privileges or died.
int asNobody(const std::function<int()>& action) {
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(NOGROUP) != 0 || setuid(NOBODY) != 0) {
                _exit(255);
            }
        }
        _exit(action() & 0xFF);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

struct stat statOf(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(::lstat(name.c_str(), &info), 0) << name;
    return info;
}

void clearDirectory() {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(".")) entries.push_back(entry);
    for (const auto& entry : entries) std::filesystem::remove_all(entry);
}

bool temporaryLeft() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        if (entry.path().filename().string().ends_with(".mjtmp")) return true;
    }
    return false;
}

// The next start's sweep and journal recovery, as runProgram does them.
void nextStart(const std::string& name) {
    removeStaleTemporary(name);
    recoverInterruptedWrites(name);
}

bool journalLeft() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        if (entry.path().filename().string().ends_with(".mjold")) return true;
    }
    return false;
}

struct IdentityCase {
    const char* name;
    std::function<void()> setup;  // as root, in the test's directory; "F" is the real file
    bool unprivileged;            // the write is done as "nobody"
    const char* written;          // the name written
    int error;                    // 0: the write succeeds
    // What "F" is afterwards (ignored when nothing is expected of it).
    std::optional<uid_t> owner;
    std::optional<gid_t> group;
    std::optional<mode_t> mode;
    bool sameInode;  // F is still the file it was (written in place)
};

void file(const char* name, uid_t owner, gid_t group, mode_t mode) {
    test::writeBytes(name, OLD);
    ASSERT_EQ(::chown(name, owner, group), 0);
    ASSERT_EQ(::chmod(name, mode), 0);
}

struct FileIdentityTest : ::testing::Test {
    test::TempDir dir;
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "these cases set owners and need root";
        ::chmod(dir.path().c_str(), 0755);  // only root may create files here
    }
};

TEST_F(FileIdentityTest, WritingKeepsOwnerGroupModeLinksAndProtection) {
    const auto linkF = [](const char* name) { std::filesystem::create_symlink("F", name); };
    const IdentityCase cases[] = {
        {"root's save keeps another user's file theirs", [] { file("F", NOBODY, NOGROUP, 0640); },
         false, "F", 0, NOBODY, NOGROUP, 0640, false},
        {"a group member's save leaves the file its owner's", [] { file("F", 0, NOGROUP, 0664); },
         true, "F", 0, 0, NOGROUP, 0664, true},
        {"a hard link stays one file under both names",
         [] {
             file("F", 0, 0, 0644);
             std::filesystem::create_hard_link("F", "G");
         },
         false, "F", 0, 0, 0, 0644, true},
        {"a link to the user's own file is written through",
         [&] {
             file("F", NOBODY, NOGROUP, 0600);
             linkF("L");
         },
         true, "L", 0, NOBODY, NOGROUP, 0600, true},
        {"a link another user made to the user's file is not followed",
         [&] {
             file("F", NOBODY, NOGROUP, 0600);
             linkF("L");
             ASSERT_EQ(::lchown("L", 4242, 4242), 0);
         },
         true, "L", EACCES, NOBODY, NOGROUP, 0600, true},
        {"a link is not followed by root",
         [&] {
             file("F", 0, 0, 0644);
             linkF("L");
         },
         false, "L", EACCES, 0, 0, 0644, true},
        {"a link to a set-id file is not followed",
         [&] {
             file("F", NOBODY, NOGROUP, 04755);
             linkF("L");
         },
         true, "L", EACCES, NOBODY, NOGROUP, 04755, true},
        {"a link to another user's writable file is not followed",
         [&] {
             file("F", 0, 0, 0666);
             linkF("L");
         },
         true, "L", EACCES, 0, 0, 0666, true},
        {"a link to a file with two names is not followed",
         [&] {
             file("F", NOBODY, NOGROUP, 0644);
             std::filesystem::create_hard_link("F", "G");
             linkF("L");
         },
         true, "L", EACCES, NOBODY, NOGROUP, 0644, true},
        {"a dangling link creates nothing",
         [] { std::filesystem::create_symlink("F", "L"); },
         false,
         "L",
         ENOENT,
         {},
         {},
         {},
         false},
        {"a read-only file is not written, by root either", [] { file("F", 0, 0, 0444); }, false,
         "F", EACCES, 0, 0, 0444, true},
        {"another user's file without write permission", [] { file("F", 0, NOGROUP, 0644); }, true,
         "F", EACCES, 0, NOGROUP, 0644, true},
        {"a writable file in a directory the user cannot write is written in place",
         [] { file("F", NOBODY, NOGROUP, 0644); }, true, "F", 0, NOBODY, NOGROUP, 0644, true},
        {"set-id bits are not carried over", [] { file("F", 0, 0, 06755); }, false, "F", 0, 0, 0,
         0755, false},
        {"a new file gets 0666 less the umask", [] {}, false, "F", 0, 0, 0, 0644, false},
    };
    ::umask(022);
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearDirectory();
        c.setup();
        const bool existed = std::filesystem::exists("F");
        const ino_t inode = existed ? statOf("F").st_ino : 0;
        const std::string written = c.written;
        int error = c.unprivileged ? asNobody([&] { return writeError(written, NEW); })
                                   : writeError(written, NEW);
        EXPECT_EQ(error, c.error) << std::strerror(error);
        EXPECT_FALSE(temporaryLeft());
        if (written == "L") {
            EXPECT_TRUE(std::filesystem::is_symlink("L"));
        }
        if (!existed) {
            EXPECT_EQ(std::filesystem::exists("F"), c.error == 0);
            if (c.error != 0) continue;
        }
        const std::string expected = c.error == 0 ? NEW : OLD;
        EXPECT_EQ(test::readBytes("F"), expected);
        if (std::filesystem::exists("G")) {
            EXPECT_EQ(test::readBytes("G"), expected);
        }
        struct stat info = statOf("F");
        if (c.owner) {
            EXPECT_EQ(info.st_uid, *c.owner);
        }
        if (c.group) {
            EXPECT_EQ(info.st_gid, *c.group);
        }
        if (c.mode) {
            EXPECT_EQ(info.st_mode & 07777, *c.mode);
        }
        if (c.sameInode) {
            EXPECT_EQ(info.st_ino, inode);
        }
    }
}

TEST_F(FileIdentityTest, AFailureAtAnyStepLeavesTheOldContentWhole) {
    struct Path {
        const char* name;
        bool hardLinked;  // a second name makes the write go in place
        std::vector<WriteStep> steps;
    };
    const Path paths[] = {
        {"atomic replace",
         false,
         {WriteStep::Open, WriteStep::Identity, WriteStep::Write, WriteStep::Flush,
          WriteStep::Rename}},
        {"in place",
         true,
         {WriteStep::OverwriteOpen, WriteStep::OverwriteRead, WriteStep::OverwriteWrite,
          WriteStep::OverwriteFlush, WriteStep::OverwriteTruncate}},
    };
    for (const Path& path : paths) {
        for (const std::string& bytes : {NEW, std::string("short")}) {
            for (WriteStep step : path.steps) {
                SCOPED_TRACE(std::string(path.name) + ", step " +
                             std::to_string(static_cast<int>(step)) + ", " +
                             std::to_string(bytes.size()) + " bytes");
                std::filesystem::remove("F");
                std::filesystem::remove("G");
                file("F", NOBODY, NOGROUP, 0640);
                if (path.hardLinked) std::filesystem::create_hard_link("F", "G");
                injectWriteFault(step, EIO);
                try {
                    writeFileKeepingIdentity("F", bytes);
                    ADD_FAILURE() << "the write succeeded";
                } catch (const SystemError& error) {
                    EXPECT_EQ(error.errorNumber(), EIO);
                    EXPECT_EQ(error.fileState(), "it holds its old content");
                }
                EXPECT_EQ(test::readBytes("F"), OLD);
                EXPECT_FALSE(temporaryLeft());
                EXPECT_FALSE(journalLeft());
                EXPECT_EQ(statOf("F").st_uid, NOBODY);
                EXPECT_EQ(statOf("F").st_mode & 07777, 0640u);
                EXPECT_EQ(writeError("F", bytes), 0);  // the fault was for one write only
                EXPECT_EQ(test::readBytes("F"), bytes);
                if (path.hardLinked) {
                    EXPECT_EQ(test::readBytes("G"), bytes);
                }
            }
        }
    }
    injectWriteFault(WriteStep::None, 0);
}

// SIGKILL held at each step of both ways of writing: after the next start's sweep and journal
// recovery the file is whole, old or new, under both its names, and nothing is left beside it.
TEST_F(FileIdentityTest, AKillAtAnyStepLeavesAWholeOldOrNewFileAfterTheNextStart) {
    struct Path {
        const char* name;
        bool hardLinked;
        std::vector<WriteStep> steps;
    };
    const Path paths[] = {
        {"atomic replace",
         false,
         {WriteStep::Open, WriteStep::Identity, WriteStep::Write, WriteStep::Flush,
          WriteStep::Rename, WriteStep::Directory}},
        {"in place",
         true,
         {WriteStep::OverwriteOpen, WriteStep::OverwriteRead, WriteStep::OverwriteWrite,
          WriteStep::OverwriteFlush, WriteStep::OverwriteTruncate, WriteStep::Finish}},
    };
    const std::string shorter = "new";
    for (const Path& path : paths) {
        for (WriteStep step : path.steps) {
            SCOPED_TRACE(std::string(path.name) + ", step " +
                         std::to_string(static_cast<int>(step)));
            clearDirectory();
            file("F", NOBODY, NOGROUP, 0640);
            if (path.hardLinked) std::filesystem::create_hard_link("F", "G");
            pid_t child = fork();
            if (child == 0) {
                holdWriteAt(step);
                writeFileKeepingIdentity("F", shorter);
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
            EXPECT_TRUE(WIFSTOPPED(status));
            ::kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            nextStart("F");
            const std::string now = test::readBytes("F");
            EXPECT_TRUE(now == OLD || now == shorter) << now;
            if (path.hardLinked) {
                EXPECT_EQ(test::readBytes("G"), now);
            }
            EXPECT_EQ(statOf("F").st_uid, NOBODY);
            EXPECT_EQ(statOf("F").st_mode & 07777, 0640u);
            EXPECT_FALSE(temporaryLeft());
            EXPECT_FALSE(journalLeft());
        }
    }
}

TEST_F(FileIdentityTest, AFileSizeLimitHitMidWriteLeavesTheOldContentWhole) {
    // A real short write: the limit lets the write begin and stops it part-way.
    const std::string big(64 * 1024, 'x');
    for (bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "in place" : "atomic replace");
        clearDirectory();
        file("F", 0, 0, 0644);
        if (hardLinked) std::filesystem::create_hard_link("F", "G");
        pid_t child = fork();
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {
                4096, 4096
            };
            ::setrlimit(RLIMIT_FSIZE, &limit);
            _exit(writeError("F", big) == EFBIG ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(test::readBytes("F"), OLD);
        EXPECT_FALSE(temporaryLeft());
    }
}

TEST_F(FileIdentityTest, TemporariesOfDeadProcessesAreSweptAndNoneIsFollowed) {
    file("F", 0, 0, 0644);
    file("VICTIM", 0, 0, 0644);
    EXPECT_EQ(temporaryFileName("F"), ".F." + std::to_string(getpid()) + ".mjtmp");
    EXPECT_EQ(temporaryFileName("sub/W.BAT"), "sub/.W.BAT." + std::to_string(getpid()) + ".mjtmp");
    // Things under this process's own name (a file, a link, a directory of root's with files in
    // it) are other objects: the write takes another name and leaves them as they are.
    const std::string own = temporaryFileName("F");
    const std::function<void()> planted[] = {
        [&] { test::writeBytes(own, "half a save"); },
        [&] { std::filesystem::create_symlink("VICTIM", own); },
        [&] {
            std::filesystem::create_directory(own);
            test::writeBytes(own + "/F", "root's");
        },
    };
    for (const auto& plant : planted) {
        clearDirectory();
        file("F", 0, 0, 0644);
        file("VICTIM", 0, 0, 0644);
        plant();
        const bool directory = std::filesystem::is_directory(std::filesystem::symlink_status(own));
        EXPECT_EQ(writeError("F", NEW), 0);
        EXPECT_EQ(test::readBytes("F"), NEW);
        EXPECT_EQ(test::readBytes("VICTIM"), OLD);
        if (directory) {
            EXPECT_EQ(test::readBytes(own + "/F"), "root's");
        }
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(own)));
    }
    // The sweep removes only what is provably a killed save's: a directory of this user with
    // mode 0700 holding nothing or the one file named like the file written.
    clearDirectory();
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    pid_t live = fork();
    if (live == 0) {
        ::pause();
        _exit(0);
    }
    struct Reaped {
        pid_t pid;
        ~Reaped() {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaped{live};
    const auto directoryOf = [](const std::string& name, mode_t mode, uid_t owner,
                                std::vector<std::string> files) {
        ASSERT_EQ(::mkdir(name.c_str(), mode), 0);
        for (const std::string& inner : files) test::writeBytes(name + "/" + inner, "data");
        ASSERT_EQ(::chmod(name.c_str(), mode), 0);
        ASSERT_EQ(::chown(name.c_str(), owner, owner == 0 ? 0 : NOGROUP), 0);
    };
    const std::string deadName = ".F." + std::to_string(dead);
    struct Planted {
        const char* what;
        std::function<void(const std::string& name)> make;
        bool swept;
    };
    const Planted cases[] = {
        {"a killed save's directory and file", [&](auto& n) { directoryOf(n, 0700, 0, {"F"}); },
         true},
        {"a killed save's empty directory", [&](auto& n) { directoryOf(n, 0700, 0, {}); }, true},
        {"a directory with another file too",
         [&](auto& n) {
             directoryOf(n, 0700, 0, {"F", "precious"});
         },
         false},
        {"a directory with another file only",
         [&](auto& n) { directoryOf(n, 0700, 0, {"precious"}); }, false},
        {"another user's directory", [&](auto& n) { directoryOf(n, 0700, NOBODY, {"F"}); }, false},
        {"a directory others may open", [&](auto& n) { directoryOf(n, 0755, 0, {"F"}); }, false},
        {"a link to a killed save's directory",
         [&](auto& n) {
             if (!std::filesystem::exists("target")) directoryOf("target", 0700, 0, {"F"});
             std::filesystem::create_symlink("target", n);
         },
         false},
        {"a file", [](auto& n) { test::writeBytes(n, "a file"); }, false},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.what);
        clearDirectory();
        const std::string names[] = {deadName + ".mjtmp", deadName + "-3.mjtmp"};
        for (const std::string& name : names) c.make(name);
        const std::string liveOne = ".F." + std::to_string(live) + ".mjtmp";
        directoryOf(liveOne, 0700, 0, {"F"});
        test::writeBytes(".G.1x.mjtmp", "not one of ours");
        removeStaleTemporary("F");
        for (const std::string& name : names) {
            EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(name)), !c.swept)
                << name;
        }
        if (!c.swept && std::filesystem::is_directory(names[0])) {
            for (const auto& entry : std::filesystem::directory_iterator(names[0])) {
                EXPECT_EQ(test::readBytes(entry.path().string()), "data");
            }
        }
        if (std::filesystem::exists("target")) {
            EXPECT_EQ(test::readBytes("target/F"), "data");
        }
        EXPECT_TRUE(std::filesystem::exists(liveOne));
        EXPECT_TRUE(std::filesystem::exists(".G.1x.mjtmp"));
    }
}

// Another user who may write in the folder swaps a directory of root's, with a file in it, in
// and out of the temporary name while root saves: root's directory is never used, changed or
// removed, and every save goes through.
TEST_F(FileIdentityTest, ADirectorySwappedUnderTheTemporaryNameIsNeverUsed) {
    ASSERT_EQ(::chmod(".", 0777), 0);  // a shared folder without the sticky bit
    file("F", 0, 0, 0644);
    ASSERT_EQ(::mkdir("VICTIM", 0750), 0);
    test::writeBytes("VICTIM/F", "root's");
    ASSERT_EQ(::chmod("VICTIM", 0750), 0);
    const std::string name = temporaryFileName("F");
    pid_t attacker = fork();
    if (attacker == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(NOGROUP) != 0 || setuid(NOBODY) != 0) _exit(1);
        for (;;) {
            ::rename("VICTIM", name.c_str());
            ::rename(name.c_str(), "VICTIM");
        }
    }
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(writeError("F", NEW + std::to_string(round)), 0) << round;
    }
    ::kill(attacker, SIGKILL);
    waitpid(attacker, nullptr, 0);
    const std::string victim = std::filesystem::exists("VICTIM") ? "VICTIM" : name;
    EXPECT_EQ(test::readBytes(victim + "/F"), "root's");
    EXPECT_EQ(statOf(victim).st_mode & 07777, 0750u);
    EXPECT_EQ(test::readBytes("F"), NEW + "19");
}

// A directory planted under the temporary name cannot be removed: the save goes in place, and
// a new file is written under its own name, so nobody can block saving for good.
TEST_F(FileIdentityTest, ADirectoryOnTheTemporaryNameDoesNotBlockTheSave) {
    file("F", 0, 0, 0644);
    std::filesystem::create_directory(".F.mjtmp");
    test::writeBytes(".F.mjtmp/inside", "x");
    EXPECT_EQ(writeError("F", NEW), 0);
    EXPECT_EQ(test::readBytes("F"), NEW);
    std::filesystem::create_directory(".G.mjtmp");
    test::writeBytes(".G.mjtmp/inside", "x");
    EXPECT_EQ(writeError("G", NEW), 0);
    EXPECT_EQ(test::readBytes("G"), NEW);
}

TEST_F(FileIdentityTest, SavesKilledAtRandomMomentsLeaveOneWholeFileAfterTheNextStart) {
    const std::string first(4 << 20, 'a');
    const std::string second(3 << 20, 'b');
    std::mt19937 random(7);
    for (bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "in place" : "atomic replace");
        clearDirectory();
        test::writeBytes("F", first);
        if (hardLinked) std::filesystem::create_hard_link("F", "G");
        for (int trial = 0; trial < 25; ++trial) {
            pid_t child = fork();
            if (child == 0) {
                for (int i = 0;; ++i) writeFileKeepingIdentity("F", i % 2 ? first : second);
            }
            ::usleep(std::uniform_int_distribution<useconds_t>(0, 30000)(random));
            ::kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            nextStart("F");
            EXPECT_FALSE(temporaryLeft());
            EXPECT_FALSE(journalLeft());
            std::string now = test::readBytes("F");
            EXPECT_TRUE(now == first || now == second) << "trial " << trial << ", " << now.size();
        }
        writeFileKeepingIdentity("F", "done");
        EXPECT_FALSE(temporaryLeft());
        EXPECT_FALSE(journalLeft());
    }
}

TEST_F(FileIdentityTest, AFailedDirectoryFlushIsReportedWithTheNewContentInPlace) {
    file("F", 0, 0, 0644);
    injectWriteFault(WriteStep::Directory, EIO);
    try {
        writeFileKeepingIdentity("F", NEW);
        ADD_FAILURE() << "the write succeeded";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.errorNumber(), EIO);
        EXPECT_EQ(error.fileState(), "the new content may not be on the disk");
    }
    EXPECT_EQ(test::readBytes("F"), NEW);
    EXPECT_FALSE(temporaryLeft());
}

// Puts `bytes` in the file `name` in place (its inode stays), as an editor that writes in
// place would.
void overwrite(const std::string& name, const std::string& bytes) {
    FILE* file = std::fopen(name.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(::ftruncate(fileno(file), static_cast<off_t>(bytes.size())), 0);
    std::fclose(file);
}

// The header of a journal as earlier versions wrote it for `name`: "MJOLD1 DEVICE INODE
// LENGTH" padded to 64 bytes, for the old content that follows.
std::string firstJournalOf(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(::stat(name.c_str(), &info), 0);
    std::string header = "MJOLD1 " + std::to_string(info.st_dev) + " " +
                         std::to_string(info.st_ino) + " " + std::to_string(OLD.size());
    header.resize(63, ' ');
    return header + "\n";
}

// A write in place whose flush fails and whose restore fails too leaves its journal, which
// the next start applies only where it belongs.
TEST_F(FileIdentityTest, AJournalIsAppliedOnlyToTheFileItWasMadeFor) {
    struct Case {
        const char* name;
        std::function<void(const std::string& journal)> alter;  // after the failed write
        bool reported;
        bool restored;
        bool journalKept;
    };
    const std::string journal = journalFileName("F");
    pid_t live = fork();
    if (live == 0) {
        ::pause();
        _exit(0);
    }
    struct Reaped {  // the live session ends with the test, however the test ends
        pid_t pid;
        ~Reaped() {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaped{live};
    const Case cases[] = {
        {"a journal of the file", [](const std::string&) {}, true, true, false},
        {"the file was replaced since",
         [](const std::string&) {
             std::filesystem::remove("F");
             test::writeBytes("F", NEW);
         },
         true, false, true},
        {"a journal of another user",
         [](const std::string& name) { ASSERT_EQ(::chown(name.c_str(), NOBODY, NOGROUP), 0); },
         true, false, true},
        // What a write cut short can leave: the new content over a prefix of the old, or
        // written past the old end and not cut yet; the old content itself needs nothing.
        {"new bytes over a prefix of the old",
         [](const std::string&) { overwrite("F", NEW.substr(0, 5) + OLD.substr(5)); }, true, true,
         false},
        {"new bytes past the old end",
         [](const std::string&) { overwrite("F", NEW.substr(0, 20)); }, true, true, false},
        {"the old content", [](const std::string&) { overwrite("F", OLD); }, false, false, false},
        // An edit by hand after the cut write, in the same file: never undone.
        {"the file edited since", [](const std::string&) { overwrite("F", "edited by hand\r\n"); },
         true, false, true},
        {"the file edited since to the old length",
         [](const std::string&) { overwrite("F", "OLD CONTENT\r\n"); }, true, false, true},
        // A journal of an earlier version holds no new content: applied never, removed only
        // where the file holds the old content.
        {"an earlier version's journal",
         [](const std::string& name) { overwrite(name, firstJournalOf("F") + OLD); }, true, false,
         true},
        {"an earlier version's journal, the old content in the file",
         [](const std::string& name) {
             overwrite(name, firstJournalOf("F") + OLD);
             overwrite("F", OLD);
         },
         false, false, false},
        // Lengths that add up past 64 bits to the journal's own size: no header of a write.
        {"a journal whose lengths wrap round",
         [](const std::string& name) {
             struct stat info {};
             ASSERT_EQ(::stat("F", &info), 0);
             std::string header =
                 "MJOLD2 " + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " +
                 std::to_string(std::uint64_t(0) - 128) + " " + std::to_string(128 + OLD.size());
             header.resize(127, ' ');
             overwrite(name, header + "\n" + OLD);
         },
         false, false, false},
        {"a journal cut short while it was made",
         [](const std::string& name) { std::filesystem::resize_file(name, 70); }, false, false,
         false},
        {"a journal of a live session",
         [&](const std::string& name) {
             std::filesystem::rename(name, ".F." + std::to_string(live) + ".mjold");
         },
         false, false, true},
        // As after a crash and a restart of the system: the writer is gone, and a process
        // started since has its number.
        {"a journal older than the process that has its number now",
         [&](const std::string& name) {
             const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), hourAgo, AT_SYMLINK_NOFOLLOW), 0);
             std::filesystem::rename(name, ".F." + std::to_string(live) + ".mjold");
         },
         true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearDirectory();
        file("F", 0, 0, 0644);
        std::filesystem::create_hard_link("F", "G");  // written in place
        injectWriteFault(WriteStep::Restore, EIO);
        try {
            writeFileKeepingIdentity("F", NEW);
            ADD_FAILURE() << "the write succeeded";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.fileState(), "its old content is kept in " +
                                             journal.substr(journal.find('.')) +
                                             " and is put back at the next start");
        }
        ASSERT_TRUE(std::filesystem::exists(journal));
        c.alter(journal);
        std::string named;  // the journal's name now
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            if (entry.path().extension() == ".mjold") named = entry.path().filename().string();
        }
        const std::string before = test::readBytes("F");
        std::vector<Recovery> found = recoverInterruptedWrites("F");
        ASSERT_EQ(found.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(found[0].file, "F");
            EXPECT_EQ(found[0].journal, named);
            EXPECT_EQ(found[0].restored, c.restored);
            EXPECT_EQ(found[0].reason.empty(), c.restored) << found[0].reason;
        }
        EXPECT_EQ(test::readBytes("F"), c.restored ? OLD : before);
        EXPECT_EQ(journalLeft(), c.journalKept);
    }
}

// The access ACL as the kernel stores it: entries of tag, permissions and id.
std::string aclOf(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string blob;
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) blob += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);  // the version
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return blob;
}

std::optional<std::string> attribute(const char* file, const char* name) {
    std::string value(256, '\0');
    ssize_t size = ::getxattr(file, name, value.data(), value.size());
    if (size < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(size));
    return value;
}

TEST_F(FileIdentityTest, TheAtomicSaveKeepsTheAclTheAttributesAndTheMode) {
    const std::string acl = aclOf({{0x01, 6, 0xFFFFFFFF},
                                   {0x02, 6, NOBODY},
                                   {0x04, 4, 0xFFFFFFFF},
                                   {0x10, 6, 0xFFFFFFFF},
                                   {0x20, 4, 0xFFFFFFFF}});
    file("F", 0, 0, 0644);
    if (::setxattr("F", "user.mapjumper", "kept", 4, 0) != 0 ||
        ::setxattr("F", "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no user attributes or ACLs: "
                     << std::strerror(errno);
    }
    const struct stat before = statOf("F");
    EXPECT_EQ(before.st_mode & 0777, 0664u);  // the group bits show the ACL's mask
    EXPECT_EQ(writeError("F", NEW), 0);
    const struct stat after = statOf("F");
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
    EXPECT_EQ(test::readBytes("F"), NEW);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(attribute("F", "user.mapjumper"), "kept");
    EXPECT_EQ(attribute("F", "system.posix_acl_access"), acl);
    // Where the attributes cannot be copied, the file is written in place and keeps them.
    injectWriteFault(WriteStep::Attributes, ENOTSUP);
    EXPECT_EQ(writeError("F", OLD), 0);
    EXPECT_EQ(statOf("F").st_ino, after.st_ino);
    EXPECT_EQ(test::readBytes("F"), OLD);
    EXPECT_EQ(attribute("F", "user.mapjumper"), "kept");
    EXPECT_FALSE(temporaryLeft());
    EXPECT_FALSE(journalLeft());
    // The user the ACL names may still save.
    EXPECT_EQ(asNobody([] { return writeError("F", NEW); }), 0);
    EXPECT_EQ(test::readBytes("F"), NEW);
}

}  // namespace
}  // namespace mj
