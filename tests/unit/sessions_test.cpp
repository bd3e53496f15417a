// One session per folder, and a catalogue changed behind the session's back: the folder lock,
// what counts as a change of MAPJMP.DAT, the side file, and the saves that check first.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>

#include "app/session_save.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/side_catalogue.h"
#include "files/folder_lock.h"
#include "files/write_faults.h"
#include "test_support.h"

namespace mj {
namespace {

using test::catalogueWith;
using test::makeRecord;
using test::readBytes;
using test::writeBytes;

TEST(FolderLockTest, OneHolderAtATimeNamedToTheNextAndGoneWithIt) {
    test::TempDir dir;
    // The lock among this user's sessions lives in the state folder while it is held, and its
    // file goes with it.
    const std::string state = (dir.path() / "state").string();
    ASSERT_EQ(::setenv("XDG_STATE_HOME", state.c_str(), 1), 0);
    struct Unset {
        ~Unset() { ::unsetenv("XDG_STATE_HOME"); }
    } unset;
    const auto lockFiles = [&state] {
        std::error_code error;
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(state + "/mapjumper", error))
            count += entry.path().extension() == ".lock";
        return count;
    };
    {
        FolderLock held = FolderLock::take();
        EXPECT_EQ(lockFiles(), 1);
    }
    EXPECT_EQ(lockFiles(), 0);
    {
        FolderLock first = FolderLock::take();
        ASSERT_EQ(first.state(), FolderLock::State::Held);
        // Another open of the folder, as another process would make: refused, naming us.
        FolderLock second = FolderLock::take(dir.path().string());
        EXPECT_EQ(second.state(), FolderLock::State::Busy);
        EXPECT_EQ(second.holder().process, static_cast<long>(getpid()));
        EXPECT_TRUE(second.holder().mapjumper);
        EXPECT_EQ(folderBusyMessage(second, "MAPJMP.DAT"),
                  "MAPJMP.DAT is in use by another Mapjumper (process " + std::to_string(getpid()) +
                      " of user " + second.holder().userName + ")");
    }
    EXPECT_EQ(FolderLock::take().state(), FolderLock::State::Held);
    // Where no lock can be taken the session goes on as the only one, and says nothing.
    FolderLock none = FolderLock::take("no-such-folder");
    EXPECT_EQ(none.state(), FolderLock::State::Unavailable);
    EXPECT_EQ(folderBusyMessage(none, "MAPJMP.DAT"), "MAPJMP.DAT is in use by another Mapjumper");
}

// A process of `user` that locks `folder` as any program can (and, with `forkAway`, hands the
// lock to a child and ends, so that the system names a process that is gone). Returns the
// process that holds it, once it does.
pid_t lockAs(uid_t user, const std::string& folder, bool forkAway) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        ::close(ready[0]);
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(1);
        const std::string script =
            "import fcntl, os, sys, time\n"
            "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
            "fcntl.flock(fd, fcntl.LOCK_EX)\n"
            "if sys.argv[2] == '1' and os.fork() != 0: os._exit(0)\n"
            "os.write(int(sys.argv[3]), b'%d\\n' % os.getpid())\n"
            "time.sleep(600)\n";
        const std::string pipeFd = std::to_string(ready[1]);
        ::execlp("python3", "python3", "-c", script.c_str(), folder.c_str(), forkAway ? "1" : "0",
                 pipeFd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(ready[1]);
    char text[32] = {};
    const ssize_t got = ::read(ready[0], text, sizeof text - 1);
    ::close(ready[0]);
    if (forkAway) waitpid(child, nullptr, 0);
    return got > 0 ? static_cast<pid_t>(std::atol(text)) : -1;
}

// Anyone who may open a folder may flock it: the refusal says who holds it, and a holder who
// may not write in the folder does not keep its owner, or anyone else, out.
TEST(FolderLockTest, TheHolderIsNamedTrulyAndOneWhoMayNotWriteIsPassedBy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the other users";
    constexpr uid_t NOBODY = 65534;
    constexpr uid_t OWNER = 4242;  // a user of no name, whose folder it is
    test::TempDir dir;
    ASSERT_EQ(::chmod(".", 0755), 0);
    struct Case {
        const char* what;
        uid_t folderOwner;
        mode_t mode;
        uid_t holder;
        bool forkAway;
        uid_t taker;  // who takes the lock
        FolderLock::State expected;
        bool named;                          // the holder's process is named
        std::optional<uid_t> catalogueBy{};  // MAPJMP.DAT's owner (mode 0644)
        std::optional<uid_t> aclUser{};      // a user the folder's ACL names
        unsigned aclPerm = 0;                // with these rights (mask rwx)
    };
    const Case cases[] = {
        {"another user who may not write", 0, 0755, NOBODY, false, 0, FolderLock::State::PassedBy,
         true},
        {"another user who may write", 0, 0777, NOBODY, false, 0, FolderLock::State::Busy, true},
        {"the same user", NOBODY, 0755, NOBODY, false, NOBODY, FolderLock::State::Busy, true},
        {"a lock handed to a child, seen by root", 0, 0755, NOBODY, true, 0,
         FolderLock::State::PassedBy, true},
        {"a lock handed to a child, seen by the folder's owner", OWNER, 0755, NOBODY, true, OWNER,
         FolderLock::State::PassedBy, false},
        {"a lock handed to a child, in a folder others may write", OWNER, 0777, NOBODY, true, OWNER,
         FolderLock::State::PassedBy, false},
        {"root's lock in the owner's folder", OWNER, 0755, 0, false, OWNER, FolderLock::State::Busy,
         true},
        // In a sticky folder anyone may make files, and only the catalogue's owner replace it.
        {"another user in a sticky folder", 0, 01777, NOBODY, false, 0, FolderLock::State::PassedBy,
         true, 0},
        {"another user in a sticky folder, with no catalogue yet", OWNER, 01777, NOBODY, false,
         OWNER, FolderLock::State::PassedBy, true},
        {"the catalogue's owner in a sticky folder", 0, 01777, NOBODY, false, 0,
         FolderLock::State::Busy, true, NOBODY},
        // An ACL is read as the system reads it: naming others gives the holder nothing.
        {"another user, where an ACL lets a third read",
         0,
         0755,
         NOBODY,
         false,
         0,
         FolderLock::State::PassedBy,
         true,
         {},
         OWNER,
         05},
        {"another user whom an ACL lets write",
         0,
         0755,
         NOBODY,
         false,
         0,
         FolderLock::State::Busy,
         true,
         {},
         NOBODY,
         07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = (dir.path() / "game").string();
        std::filesystem::remove_all(folder);
        ASSERT_EQ(::mkdir(folder.c_str(), c.mode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        if (c.aclUser) {
            // user::rwx user:ID:PERM group::r-x mask::rwx other::r-x, as the system stores it
            std::string acl;
            const auto put = [&acl](std::uint32_t value, int bytes) {
                for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xff);
            };
            put(2, 4);
            for (const auto& [tag, perm, id] :
                 {std::tuple{1u, 7u, ~0u}, std::tuple{2u, c.aclPerm, *c.aclUser},
                  std::tuple{4u, 5u, ~0u}, std::tuple{16u, 7u, ~0u}, std::tuple{32u, 5u, ~0u}}) {
                put(tag, 2);
                put(perm, 2);
                put(id, 4);
            }
            if (::setxattr(folder.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) !=
                0) {
                std::fprintf(stderr, "(%s: no ACL on this file system: %s)\n", c.what,
                             std::strerror(errno));
                continue;
            }
        }
        if (c.catalogueBy) {
            const std::string catalogue = folder + "/MAPJMP.DAT";
            writeBytes(catalogue, "x");
            ASSERT_EQ(::chmod(catalogue.c_str(), 0644), 0);
            ASSERT_EQ(::chown(catalogue.c_str(), *c.catalogueBy, *c.catalogueBy), 0);
        }
        const pid_t holder = lockAs(c.holder, folder, c.forkAway);
        ASSERT_GT(holder, 0);
        // The taker runs in a child as its user; the result comes back in a pipe.
        int result[2];
        ASSERT_EQ(::pipe(result), 0);
        pid_t taker = fork();
        if (taker == 0) {
            ::close(result[0]);
            if (c.taker != 0 &&
                (setgroups(0, nullptr) != 0 || setgid(c.taker) != 0 || setuid(c.taker) != 0)) {
                _exit(1);
            }
            // The taker's state folder, where a lock passed by is kept among its own sessions.
            if (::setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1) != 0) _exit(1);
            FolderLock lock = FolderLock::take(folder, "MAPJMP.DAT");
            // A second session of the same user is kept out all the same, by the first.
            if (lock.state() == FolderLock::State::PassedBy && c.taker == 0) {
                FolderLock second = FolderLock::take(folder, "MAPJMP.DAT");
                if (second.state() != FolderLock::State::Busy ||
                    second.holder().process != getpid()) {
                    _exit(2);
                }
                // And once the one who held the folder's lock lets go, a session that takes it
                // is kept out by this one too.
                ::kill(holder, SIGKILL);
                for (int tries = 0; tries < 1000; ++tries) {
                    FileHandle probe(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
                    if (::flock(probe.get(), LOCK_EX | LOCK_NB) == 0) break;
                    ::usleep(10'000);
                }
                FolderLock third = FolderLock::take(folder, "MAPJMP.DAT");
                if (third.state() != FolderLock::State::Busy || third.holder().process != getpid())
                    _exit(3);
            }
            const std::string line = std::to_string(static_cast<int>(lock.state())) + " " +
                                     std::to_string(lock.holder().process.value_or(0)) + "\n" +
                                     folderBusyMessage(lock, "MAPJMP.DAT");
            if (::write(result[1], line.data(), line.size()) < 0) _exit(1);
            _exit(0);
        }
        ::close(result[1]);
        std::string got;
        char buffer[512];
        for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
        ::close(result[0]);
        int status = 0;
        waitpid(taker, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ::kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);  // reaped here when it is our child
        const std::string expectedHead = std::to_string(static_cast<int>(c.expected)) + " " +
                                         std::to_string(c.named ? holder : 0) + "\n";
        EXPECT_EQ(got.substr(0, got.find('\n') + 1), expectedHead) << got;
        const std::string message = got.substr(got.find('\n') + 1);
        if (c.named) {
            EXPECT_EQ(message, "MAPJMP.DAT's folder is locked by process " +
                                   std::to_string(holder) + " (python3) of user " +
                                   (c.holder == 0 ? "root" : "nobody") +
                                   ", which is not a Mapjumper");
        } else {
            EXPECT_EQ(message, "MAPJMP.DAT's folder is locked by a process that cannot be named");
        }
    }
}

TEST(CatalogueStampTest, OnlyOtherBytesOrNoFileAreAChange) {
    const std::string loaded = catalogueWith({makeRecord("E1M1", "ALPHA", "mine")});
    const std::string edited = catalogueWith({makeRecord("E1M1", "ALPHA", "MINE")});
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}, false},
        {"touched", [] { ASSERT_EQ(::utime("MAPJMP.DAT", nullptr), 0); }, false},
        {"the same bytes in a new file",
         [&] {
             writeBytes("copy", loaded);
             std::filesystem::rename("copy", "MAPJMP.DAT");
         },
         false},
        {"a byte changed in place, its time set back",
         [&] {
             struct stat before {};
             ASSERT_EQ(::stat("MAPJMP.DAT", &before), 0);
             writeBytes("MAPJMP.DAT", edited);
             struct utimbuf back {
                 before.st_atime, before.st_mtime
             };
             ASSERT_EQ(::utime("MAPJMP.DAT", &back), 0);
         },
         true},
        {"a line added", [&] { writeBytes("MAPJMP.DAT", loaded + "more\r\n"); }, true},
        {"removed", [] { std::filesystem::remove("MAPJMP.DAT"); }, true},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        writeBytes("MAPJMP.DAT", loaded);
        CatalogueStamp stamp;
        CatalogueRecords records = loadCatalogue(&stamp);
        c.meanwhile();
        EXPECT_EQ(catalogueChangedSince(stamp), c.changed) << c.what;
    }
    // After a save the stamp is that of the file written.
    test::TempDir dir;
    writeBytes("MAPJMP.DAT", loaded);
    CatalogueStamp stamp;
    CatalogueRecords records = loadCatalogue(&stamp);
    records[1] = makeRecord("E1M2", "BETA");
    saveCatalogue(records, &stamp);
    EXPECT_FALSE(catalogueChangedSince(stamp));
    EXPECT_TRUE(stampHoldsRecords(stamp, records));
    writeBytes("MAPJMP.DAT", edited);
    EXPECT_TRUE(catalogueChangedSince(stamp));
}

TEST(SideCatalogueTest, NeverWritesOverAnythingAndListsWhatIsKept) {
    test::TempDir dir;
    CatalogueRecords records;
    records.fill(FREE_RECORD);
    records[0] = makeRecord("E1M1", "ALPHA", "kept");
    // Taken in another case, and by a link to nothing, which is not followed.
    writeBytes("mapjmp.new", "the user's");
    ASSERT_EQ(::symlink("elsewhere", "MAPJMP.N01"), 0);
    EXPECT_EQ(writeSideCatalogue(records), "MAPJMP.N02");
    EXPECT_EQ(writeSideCatalogue(records), "MAPJMP.N03");
    EXPECT_EQ(readBytes("MAPJMP.N02"), catalogueWith({makeRecord("E1M1", "ALPHA", "kept")}));
    EXPECT_EQ(readBytes("mapjmp.new"), "the user's");
    EXPECT_FALSE(std::filesystem::exists("elsewhere"));
    // A link is not one: only what a session can have left counts.
    EXPECT_EQ(sideCatalogues(FolderListing::read()),
              (std::vector<std::string>{"mapjmp.new", "MAPJMP.N02", "MAPJMP.N03"}));
}

// Another user's objects under every side file name, in a folder others may write: none is
// taken for a side catalogue, and the session's catalogue goes to a new file of the user's own
// state folder instead.
TEST(SideCatalogueTest, OthersFilesUnderTheNamesAreNotCountedAndTheCatalogueGoesElsewhere) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's files";
    test::TempDir dir;
    ASSERT_EQ(::chmod(".", 01777), 0);
    CatalogueRecords records;
    records.fill(FREE_RECORD);
    records[0] = makeRecord("E1M1", "ALPHA", "kept");
    const std::string state = (dir.path() / "state").string();
    ASSERT_EQ(::setenv("XDG_STATE_HOME", state.c_str(), 1), 0);
    struct Unset {
        ~Unset() { ::unsetenv("XDG_STATE_HOME"); }
    } unset;
    writeBytes("victim", "the user's");
    ASSERT_EQ(::symlink("victim", "MAPJMP.NEW"), 0);
    ASSERT_EQ(::lchown("MAPJMP.NEW", 65534, 65534), 0);
    for (int index = 1; index <= 99; ++index) {
        const std::string name =
            std::string("MAPJMP.N") + (index < 10 ? "0" : "") + std::to_string(index);
        if (index == 50) {
            writeBytes(name, "another user's file");
            ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
        } else {
            ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
            ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
        }
    }
    EXPECT_TRUE(sideCatalogues(FolderListing::read()).empty());
    const std::optional<std::string> written = writeSideCatalogue(records);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->rfind(state + "/mapjumper/MAPJMP-", 0), 0u) << *written;
    EXPECT_TRUE(written->ends_with(".NEW")) << *written;
    EXPECT_EQ(readBytes(*written), catalogueWith({makeRecord("E1M1", "ALPHA", "kept")}));
    struct stat info {};
    ASSERT_EQ(::stat(written->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((state + "/mapjumper").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(readBytes("victim"), "the user's");
    // A state folder of another user's is not used: the one in the home folder is, and where
    // that is another user's too, the catalogue is lost, and said so.
    const std::string home = (dir.path() / "home").string();
    const char* oldHome = std::getenv("HOME");
    struct RestoreHome {
        std::string value;
        bool set;
        ~RestoreHome() { set ? ::setenv("HOME", value.c_str(), 1) : ::unsetenv("HOME"); }
    } restoreHome{oldHome ? oldHome : "", oldHome != nullptr};
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::setenv("HOME", home.c_str(), 1), 0);
    std::filesystem::remove_all(state + "/mapjumper");
    ASSERT_EQ(::mkdir((state + "/mapjumper").c_str(), 0700), 0);
    ASSERT_EQ(::chown((state + "/mapjumper").c_str(), 65534, 65534), 0);
    const std::optional<std::string> inHome = writeSideCatalogue(records);
    ASSERT_TRUE(inHome);
    EXPECT_EQ(inHome->rfind(home + "/.local/state/mapjumper/MAPJMP-", 0), 0u) << *inHome;
    std::filesystem::remove_all(home + "/.local/state/mapjumper");
    ASSERT_EQ(::mkdir((home + "/.local/state/mapjumper").c_str(), 0700), 0);
    ASSERT_EQ(::chown((home + "/.local/state/mapjumper").c_str(), 65534, 65534), 0);
    EXPECT_EQ(writeSideCatalogue(records), std::nullopt);
}

// The endings that cannot ask: saved when the file is as this session knows it, else the
// session's catalogue goes to the side file and the line for stderr says where.
TEST(SaveWithoutAskingTest, TheSideFileTakesWhatMAPJMPDATCannot) {
    const std::string old = catalogueWith({makeRecord("E1M1", "ALPHA")});
    const std::string mine = catalogueWith({makeRecord("E1M1", "ALPHA", "mine")});
    const std::string theirs = catalogueWith({makeRecord("E1M1", "ALPHA", "theirs")});
    struct Case {
        const char* what;
        bool typeNote;
        std::function<void()> meanwhile;
        std::string note;
        std::string onDisk;
        std::optional<std::string> side;
    };
    const std::vector<Case> cases = {
        {"unchanged", true, [] {}, "", mine, std::nullopt},
        {"changed on disk", true, [&] { writeBytes("MAPJMP.DAT", theirs); },
         "MAPJMP.DAT was changed by another program since start-up and is left as it is; this "
         "session's catalogue is in MAPJMP.NEW",
         theirs, mine},
        {"write-protected", true, [] { ::chmod("MAPJMP.DAT", 0444); },
         "MAPJMP.DAT was not saved (Permission denied); it holds the catalogue as it was; this "
         "session's catalogue is in MAPJMP.NEW",
         old, mine},
        {"write-protected, nothing to lose", false, [] { ::chmod("MAPJMP.DAT", 0444); },
         "MAPJMP.DAT was not saved (Permission denied); it holds the catalogue as it was, which "
         "is this session's",
         old, std::nullopt},
        {"folder flush failed", true, [] { injectWriteFault(WriteStep::Directory, EIO); },
         "MAPJMP.DAT may not be saved (Device I/O error); the new content may not be on the "
         "disk; this session's catalogue is in MAPJMP.NEW",
         mine, mine},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::Harness h;
        writeBytes("ALPHA.WAD", "E1M1.");
        writeBytes("MAPJMP.DAT", old);
        h.startMainScreen();
        if (c.typeNote) h.state.record(1) = makeRecord("E1M1", "ALPHA", "mine");
        c.meanwhile();
        EXPECT_EQ(saveWithoutAsking(h.program), c.note) << c.what;
        EXPECT_EQ(readBytes("MAPJMP.DAT"), c.onDisk) << c.what;
        if (c.side) {
            EXPECT_EQ(readBytes("MAPJMP.NEW"), *c.side) << c.what;
        } else {
            EXPECT_FALSE(std::filesystem::exists("MAPJMP.NEW")) << c.what;
        }
    }
}

struct ChangedOnDiskTest : test::CommandTest {
    const std::string theirs = catalogueWith({makeRecord("E1M3", "ALPHA", "theirs")});
    void SetUp() override {
        start({{"ALPHA.WAD", "xE1M3x"}}, {makeRecord("E1M3", "ALPHA", "mine")});
        writeBytes("MAPJMP.DAT", theirs);
    }
};

TEST_F(ChangedOnDiskTest, TheRandomRunAsksAndPlaysEitherWay) {
    for (const char* key : {"n", "y"}) {
        writeBytes("MAPJMP.DAT", theirs);
        h.runLoop({"r", "1", key});
        EXPECT_EQ(h.ended, Next::Restart) << key;
        EXPECT_TRUE(test::wasShown(h.terminal, 11, 8,
                                   "MAPJMP.DAT was changed by another program since start-up"));
        EXPECT_TRUE(test::wasShown(h.terminal, 14, 8, "any other key plays without saving."));
        EXPECT_EQ(readBytes("MAPJMP.DAT"),
                  *key == 'y' ? catalogueWith({makeRecord("E1M3", "ALPHA", "mine")}) : theirs);
    }
    EXPECT_EQ(h.launches.size(), 2u);
    // Once written, the file is this session's again: the next save does not ask.
    h.runLoop({"r", "1"});
    EXPECT_EQ(h.ended, Next::Restart);
    EXPECT_EQ(h.launches.size(), 3u);
}

}  // namespace
}  // namespace mj
