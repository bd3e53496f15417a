// The user's cache of unpacked members: its own folders, copies checked and reused, two
// archives never sharing one, and the folders of archives that are gone swept away.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "files/zip_cache.h"
#include "system/system_error.h"
#include "test_support.h"
#include "wad_builder.h"
#include "zip_builder.h"

namespace mj {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Every file below the folder, as paths relative to it.
std::set<std::string> filesBelow(const fs::path& folder) {
    // A folder that does not exist gives an empty set; the iterator would throw for it.
    std::set<std::string> found;
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Folders are entered as well as files, so a comparison of two sets also notices a folder
        // that was added or removed.
        found.insert(fs::relative(entry.path(), folder).string());
    }
    return found;
}

// The reference stays good only as long as the archive does. A name that is not there throws, so a
// test cannot go on with the wrong member.
const ZipMember& named(const ZipArchive& archive, std::string_view name) {
    for (const ZipMember& member : archive.members()) {
        if (member.name == name) return member;
    }
    throw std::runtime_error("no member " + std::string(name));
}

// The fields are set up in the order they stand: the root needs the folder's path, and the cache
// needs the root. They must keep that order. The two WADs hold different levels, so a copy taken
// from the wrong member shows in its bytes.
struct CacheTest : ::testing::Test {
    TempDir dir;
    std::string root = (dir.path() / "cache").string();
    ZipCache cache = *ZipCache::openAt(root);
    const std::string wad = wadbuild::levelWad({"MAP07"});
    const std::string other = wadbuild::levelWad({"E2M4"});
};

TEST_F(CacheTest, UnpacksIntoFoldersOfTheUsersOwnAndReusesAGoodCopy) {
    test::writeZip("pack.zip", {{"maps/MAP01.wad", wad}, {"more/MAP01.wad", other}});
    ZipArchive archive = ZipArchive::open("pack.zip");
    const std::string copy = cache.unpack(archive, named(archive, "maps/MAP01.wad"));
    // The copy's path must begin with the cache's own folders; rfind with position 0 tests just
    // that.
    EXPECT_EQ(copy.rfind(root + "/mapjumper/zip/", 0), 0u) << copy;
    EXPECT_EQ(fs::path(copy).filename(), "MAP01.wad");
    EXPECT_EQ(test::readBytes(copy), wad);
    // Climbs from the copy's folder up to, but not including, root/mapjumper and checks each
    // folder on the way. It ends only because the copy lies below that folder.
    for (fs::path at = fs::path(copy).parent_path(); at != fs::path(root) / "mapjumper";
         at = at.parent_path()) {
        struct stat info {};
        ASSERT_EQ(::stat(at.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << at;
    }
    // Members of one name in two folders get two copies.
    const std::string second = cache.unpack(archive, named(archive, "more/MAP01.wad"));
    EXPECT_NE(second, copy);
    EXPECT_EQ(test::readBytes(second), other);

    struct stat before {};
    ::stat(copy.c_str(), &before);
    EXPECT_EQ(cache.unpack(archive, named(archive, "maps/MAP01.wad")), copy);
    struct stat after {};
    ::stat(copy.c_str(), &after);
    // A copy unpacked again and put in place as a new file would have another inode, although its
    // path and bytes would be the same.
    EXPECT_EQ(after.st_ino, before.st_ino) << "a good copy is used again, not unpacked";

    // A copy whose bytes changed (same size) fails its CRC and is unpacked again.
    std::string spoiled = wad;
    // One flipped bit keeps the length, so a check of the size alone would accept this copy.
    spoiled[100] ^= 1;
    test::writeBytes(copy, spoiled);
    EXPECT_EQ(cache.unpack(archive, named(archive, "maps/MAP01.wad")), copy);
    EXPECT_EQ(test::readBytes(copy), wad);
    // A copy of only 10 bytes, as an unpacking that broke off would leave, must be replaced too.
    test::writeBytes(copy, wad.substr(0, 10));
    EXPECT_EQ(test::readBytes(cache.unpack(archive, named(archive, "maps/MAP01.wad"))), wad);
}

TEST_F(CacheTest, TwoArchivesOfOneNameNeverShareACopy) {
    fs::create_directories("a");
    fs::create_directories("b");
    test::writeZip("a/pack.zip", {{"MAP01.wad", wad}});
    test::writeZip("b/pack.zip", {{"MAP01.wad", other}});
    std::string copies[2];
    for (int i = 0; i < 2; ++i) {
        // Each archive is opened from inside its own folder, so both go by the same relative path
        // "pack.zip". A cache that told them apart by the path as given would return the first
        // copy for the second archive.
        fs::current_path(dir.path() / (i == 0 ? "a" : "b"));
        ZipArchive archive = ZipArchive::open("pack.zip");
        copies[i] = cache.unpack(archive, archive.members()[0]);
    }
    // Back to the test's folder, so that the process does not stay in "b".
    fs::current_path(dir.path());
    EXPECT_NE(copies[0], copies[1]);
    EXPECT_EQ(test::readBytes(copies[0]), wad);
    EXPECT_EQ(test::readBytes(copies[1]), other);
}

TEST_F(CacheTest, RemembersWhatAMemberHeldWhileItsEntryStaysTheSame) {
    test::writeZip("pack.zip", {{"MAP01.wad", wad}, {"E2M4.wad", other}});
    {
        ZipArchive archive = ZipArchive::open("pack.zip");
        EXPECT_EQ(cache.remembered(archive, archive.members()[0]), std::nullopt);
        // The stored text has a zero byte and a line break in it. The explicit length of 8 keeps
        // what follows the zero; without it the string would end after "facts".
        EXPECT_TRUE(cache.remember(archive, archive.members()[0], std::string("facts\0\n1", 8)));
        EXPECT_EQ(cache.remembered(archive, archive.members()[0]), std::string("facts\0\n1", 8));
        // What is remembered belongs to one member, so its neighbour in the same archive still has
        // nothing.
        EXPECT_EQ(cache.remembered(archive, archive.members()[1]), std::nullopt);
    }
    // Opened again unchanged: known by its central directory.
    {
        // The first archive object is gone by now, so the answer can come only from what the cache
        // has stored.
        ZipArchive archive = ZipArchive::open("pack.zip");
        EXPECT_EQ(cache.remembered(archive, archive.members()[0]), std::string("facts\0\n1", 8));
    }
    // Another version of the archive (here the same bytes at another time) is read anew.
    struct stat info {};
    ::stat("pack.zip", &info);
    // The time moves 100 seconds back, not forward: a test for "newer than" would miss it, so any
    // other time has to count as another version.
    const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec - 100, 0}};
    ::utimensat(AT_FDCWD, "pack.zip", times, 0);
    {
        ZipArchive archive = ZipArchive::open("pack.zip");
        EXPECT_EQ(cache.remembered(archive, archive.members()[0]), std::nullopt);
    }
}

TEST_F(CacheTest, TheFoldersOfArchivesThatAreGoneAreSwept) {
    for (const char* name : {"gone.zip", "replaced.zip", "kept.zip"}) {
        test::writeZip(name, {{"MAP01.wad", wad}});
        ZipArchive archive = ZipArchive::open(name);
        cache.unpack(archive, archive.members()[0]);
    }
    const fs::path zips = fs::path(root) / "mapjumper" / "zip";
    // Each archive has one folder of its own directly below zip, so counting these folders counts
    // the archives.
    EXPECT_EQ(std::distance(fs::directory_iterator(zips), fs::directory_iterator()), 3);
    // With all three archives in place, a sweep must remove nothing.
    EXPECT_EQ(cache.sweep(), 0u);
    fs::remove("gone.zip");
    fs::remove("replaced.zip");
    // Another file at the same path (the system may give it the same inode: its time tells).
    test::writeZip("replaced.zip", {{"MAP01.wad", other}});
    struct stat info {};
    ::stat("replaced.zip", &info);
    // Moved 100 seconds ahead, so that the new file differs from the old one even if both were
    // written within one tick of the clock.
    const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec + 100, 0}};
    ::utimensat(AT_FDCWD, "replaced.zip", times, 0);
    // Two folders go: that of the removed archive, and that of the replaced one, whose path exists
    // but holds another file.
    EXPECT_EQ(cache.sweep(), 2u);
    std::set<std::string> left = filesBelow(zips);
    ASSERT_EQ(std::distance(fs::directory_iterator(zips), fs::directory_iterator()), 1);
    ZipArchive kept = ZipArchive::open("kept.zip");
    // Unpacking again after the sweep must find the kept copy. If it had been swept, or were
    // written under another name, the set below would differ.
    EXPECT_EQ(test::readBytes(cache.unpack(kept, kept.members()[0])), wad);
    EXPECT_EQ(filesBelow(zips), left) << "the kept archive's copy stayed";
}

TEST_F(CacheTest, NothingIsWrittenOutsideTheCache) {
    test::writeZip("hostile.zip", {{"../escape.wad", wad},
                                   {"/tmp/abs.wad", wad},
                                   {"link.wad", "../../../../etc/passwd", true, S_IFLNK | 0777}});
    // Lists what lies below the test's folder, leaving out every path that starts with "cache". No
    // other file of this test may have such a name, or it would go unnoticed.
    auto outsideCache = [&] {
        std::set<std::string> found = filesBelow(dir.path());
        std::erase_if(found, [](const std::string& name) { return name.rfind("cache", 0) == 0; });
        return found;
    };
    // Taken after the archive was written, so hostile.zip is in both sets and only what unpacking
    // adds can make them differ.
    const std::set<std::string> before = outsideCache();
    ZipArchive archive = ZipArchive::open("hostile.zip");
    for (const ZipMember& member : archive.members()) {
        SCOPED_TRACE(member.name);
        EXPECT_THROW(cache.unpack(archive, member), SystemError);
    }
    EXPECT_EQ(outsideCache(), before);
    // One step up from the test's folder is where "../escape.wad" would land, and the sets above
    // do not reach that far.
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.wad"));
}

TEST_F(CacheTest, AnArchiveChangedWhileItIsUnpackedLeavesNoCopy) {
    std::string large(4 << 20, '\0');
    // The product is taken before the shift, so the bytes run 0, 3, 7, 11 and so on.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 >> 3);
    test::writeZip("pack.zip", {{"MAP01.wad", large, false}});
    ZipArchive archive = ZipArchive::open("pack.zip");
    // Cut to 1 MiB of more than 4 after the opening, so the member list is already read and the
    // failure falls into the unpacking.
    ASSERT_EQ(::truncate("pack.zip", 1 << 20), 0);
    EXPECT_THROW(cache.unpack(archive, archive.members()[0]), SystemError);
    for (const std::string& name : filesBelow(root)) {
        // Looks for the name anywhere in the path, so a partial copy with something added to its
        // name would be found too. Empty folders may stay.
        EXPECT_EQ(name.find("MAP01.wad"), std::string::npos) << name;
    }
}

TEST(ZipCacheFolder, IsRefusedWhenItIsALinkOrOthersMayChangeIt) {
    TempDir dir;
    fs::create_directories("elsewhere");
    fs::create_directories("linked/mapjumper");
    // The target is an absolute path, because a relative one would be looked up from the folder
    // that holds the link.
    fs::create_directory_symlink(dir.path() / "elsewhere", "linked/mapjumper/zip");
    EXPECT_EQ(ZipCache::openAt((dir.path() / "linked").string()), std::nullopt);
    fs::create_directories("open/mapjumper");
    ::chmod("open/mapjumper", 0777);
    // The folder above zip counts as well: whoever may write to it could put another zip folder in
    // its place.
    EXPECT_EQ(ZipCache::openAt((dir.path() / "open").string()), std::nullopt);
    fs::create_directories("loose/mapjumper/zip");
    ::chmod("loose/mapjumper/zip", 0755);
    // Mode 0755 lets others read but not write, so the folder is accepted and narrowed to 0700
    // instead of being refused.
    ASSERT_TRUE(ZipCache::openAt((dir.path() / "loose").string()));
    struct stat info {};
    ::stat("loose/mapjumper/zip", &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "made the user's own again";
}

}  // namespace
}  // namespace mj
