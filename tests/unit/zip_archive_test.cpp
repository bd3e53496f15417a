// The archive reader: what it lists, what it streams, and what it refuses of a hostile archive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/zip_archive.h"
#include "system/system_error.h"
#include "test_support.h"
#include "wad_builder.h"
#include "zip_builder.h"

namespace mj {
namespace {

using test::TempDir;
using test::ZipEntry;

// Reads until the stream returns 0. A refusal, from the opening or from a later block, leaves as
// an exception, and the bytes gathered so far are lost with it.
std::string readMember(const ZipArchive& archive, const ZipMember& member, std::size_t step) {
    ZipMemberStream stream = archive.openMember(member);
    std::string bytes;
    std::vector<char> block(step);
    while (std::size_t got = stream.read(block.data(), block.size()))
        bytes.append(block.data(), got);
    return bytes;
}

// The reference points into the archive's own list, so the archive must outlive it. A missing name
// throws a runtime_error, which refusalOf does not catch: a mistyped name fails the test instead
// of passing for a refusal.
const ZipMember& named(const ZipArchive& archive, std::string_view name) {
    for (const ZipMember& member : archive.members()) {
        if (member.name == name) return member;
    }
    throw std::runtime_error("no member " + std::string(name));
}

// What a refusal says: the file it names and the reason in its detail.
std::string refusalOf(const std::function<void()>& action) {
    // Only SystemError is turned into text; an action that succeeds gives "(no error)", which no
    // expected reason matches.
    try {
        action();
    } catch (const SystemError& error) {
        return error.file() + ": " + error.detail();
    }
    return "(no error)";
}

TEST(ZipArchive, ListsEveryMemberAndStreamsItsExactBytes) {
    TempDir dir;
    const std::string wad = wadbuild::levelWad({"E2M4"});
    std::string large(3 << 20, '\0');
    // Neighbouring bytes differ (the first three are 0, 247 and 238), so a block that is lost,
    // repeated or moved shows in the comparison.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7919) >> 5);
    test::writeZip("pack.zip", {{"maps/", ""},
                                {"maps/E2M4.wad", wad},
                                {"MAP01.wad", large, false},
                                {"readme.txt", "hello"}});
    ZipArchive archive = ZipArchive::open("pack.zip");
    ASSERT_EQ(archive.members().size(), 4u);
    EXPECT_TRUE(archive.members()[0].directory);
    const ZipMember& e2m4 = named(archive, "maps/E2M4.wad");
    EXPECT_EQ(e2m4.baseName(), "E2M4.wad");
    EXPECT_EQ(e2m4.size, wad.size());
    EXPECT_EQ(e2m4.fault, MemberFault::None);
    EXPECT_EQ(archive.memberPath(e2m4), "pack.zip/maps/E2M4.wad");
    // One byte at a time, a prime size that does not line up with buffers of a power of two, and a
    // block larger than the small WAD, which then arrives in a single read.
    for (std::size_t step : {1u, 4093u, 1u << 20}) {
        EXPECT_EQ(readMember(archive, e2m4, step), wad) << step;
        EXPECT_EQ(readMember(archive, named(archive, "MAP01.wad"), step), large) << step;
    }
    // A folder has no bytes to stream. The error names its path and carries an empty detail, hence
    // nothing after the colon.
    EXPECT_EQ(refusalOf([&] { readMember(archive, archive.members()[0], 16); }),
              "pack.zip/maps/: ");
}

TEST(ZipArchive, NamesThatLeaveTheArchiveAreRefused) {
    struct Case {
        const char* name;
        MemberFault fault;
    };
    // A slash at the end marks a folder and is allowed, but an empty part in the middle is not.
    // Backslashes and drive letters are refused although they are ordinary characters in a POSIX
    // file name, and so are control characters, which a terminal would act on when the name is
    // shown.
    const Case cases[] = {
        {"MAP01.wad", MemberFault::None},
        {"maps/deep/MAP01.wad", MemberFault::None},
        {"maps/", MemberFault::None},
        {"../x.wad", MemberFault::UnsafeName},
        {"maps/../../x.wad", MemberFault::UnsafeName},
        {"/abs.wad", MemberFault::UnsafeName},
        {"./x.wad", MemberFault::UnsafeName},
        {"maps//x.wad", MemberFault::UnsafeName},
        {"..\\x.wad", MemberFault::UnsafeName},
        {"C:x.wad", MemberFault::UnsafeName},
        {"x\x1b[2J.wad", MemberFault::UnsafeName},
        {"x\n.wad", MemberFault::UnsafeName},
        {"", MemberFault::UnsafeName},
    };
    for (const Case& c : cases) EXPECT_EQ(nameFault(c.name), c.fault) << '"' << c.name << '"';
}

TEST(ZipArchive, HostileMembersAreRefusedAndTheirNeighboursStillRead) {
    TempDir dir;
    const std::string wad = wadbuild::levelWad({"MAP01"});
    struct Case {
        ZipEntry entry;
        // Empty braces leave the default limits; only the big.wad case sets one of its own.
        ZipLimits limits;
        MemberFault fault;
        // A part of the reason, looked for with find, so a case may give just its telling words.
        const char* says;
    };
    // big.wad holds wad.size() + 4096 bytes against a limit of wad.size() + 100, so it is 3996
    // bytes over without a huge file having to be written; the reason names 1 GiB all the same.
    // bomb.wad unpacks to 8 MiB, far below 1 GiB, so it must be refused as a bomb and not for its
    // size.
    const Case cases[] = {
        {{"../x.wad", wad}, {}, MemberFault::UnsafeName, "its name leaves the archive"},
        {{"/abs.wad", wad}, {}, MemberFault::UnsafeName, "its name leaves the archive"},
        {{"link.wad", "/etc/passwd", true, S_IFLNK | 0777},
         {},
         MemberFault::NotAFile,
         "it is a link or a device, not a file"},
        {{"fifo.wad", "", true, S_IFIFO | 0644}, {}, MemberFault::NotAFile, "not a file"},
        {{"secret.wad", wad, true, 0, true}, {}, MemberFault::Encrypted, "it is encrypted"},
        {{"big.wad", wad + std::string(4096, 'x'), true},
         {wad.size() + 100},
         MemberFault::TooLarge,
         "more than 1 GiB"},
        {{"bomb.wad", std::string(8 << 20, '\0')}, {}, MemberFault::Bomb, "a zip bomb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.name);
        test::writeZip("hostile.zip", {c.entry, {"good.wad", wad}});
        // Opening succeeds with a bad member inside: the fault is noted on that member, and the
        // exception comes only when it is opened.
        ZipArchive archive = ZipArchive::open("hostile.zip", c.limits);
        const ZipMember& bad = named(archive, c.entry.name);
        EXPECT_EQ(bad.fault, c.fault);
        std::string said = refusalOf([&] { archive.openMember(bad); });
        EXPECT_NE(said.find("hostile.zip/" + c.entry.name + ": "), std::string::npos) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // Read after the refusal, to show that one bad member neither closes the archive nor
        // disturbs the members after it.
        EXPECT_EQ(readMember(archive, named(archive, "good.wad"), 4096), wad);
    }
}

TEST(ZipArchive, BrokenArchivesAreRefusedWithTheReason) {
    TempDir dir;
    const std::string wad = wadbuild::levelWad({"E2M4"});
    test::writeZip("good.zip", {{"E2M4.wad", wad}});
    const std::string good = test::readBytes("good.zip");
    std::vector<ZipEntry> many;
    // Ten times the limit, and also more than the 65535 members that the 16-bit count of a plain
    // zip can state.
    for (int i = 0; i < 100000; ++i) many.push_back({test::numbered("m", i), "", false});
    test::writeZip("many.zip", many);
    struct Case {
        const char* name;
        std::string bytes;  // empty: written already
        const char* says;
    };
    // A zip is found from its end. Half a file therefore loses the directory, and three missing
    // bytes already spoil the closing record, while a WAD put in front leaves a zip that can still
    // be opened and also starts as a WAD does. For the two cut files only the libzip prefix is
    // compared, not its wording.
    const Case cases[] = {
        {"text.zip", "not an archive at all, just text\n", "libzip: Not a zip archive"},
        {"cut.zip", good.substr(0, good.size() / 2), "libzip: "},
        {"tail.zip", good.substr(0, good.size() - 3), "libzip: "},
        {"wad.zip", wad + good, "it is a WAD and a zip"},
        {"many.zip", std::string(), "it holds more than 10000 members"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // many.zip was written above and has no bytes here; writing them would replace it with an
        // empty file.
        if (!c.bytes.empty()) test::writeBytes(c.name, c.bytes);
        std::string said = refusalOf([&] { ZipArchive::open(c.name); });
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the file's name.
        EXPECT_EQ(said.rfind(std::string(c.name) + ": ", 0), 0u) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

TEST(ZipArchive, AMemberThatBreaksItsEntryFailsWhileItIsRead) {
    TempDir dir;
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    // The values repeat every 251 bytes, a prime, so blocks of a power of two do not all look
    // alike.
    test::writeZip("one.zip", {{"MAP01.wad", bytes, false}});
    const std::string good = test::readBytes("one.zip");
    // The member's bytes follow the fixed 30 bytes of its local header and the 9 letters of
    // "MAP01.wad". The sum holds only while that header has no extra field, and changes with the
    // name.
    const std::size_t data = test::headersOf(good, "PK\x03\x04")[0] + 30 + 9;
    struct Case {
        const char* name;
        std::function<void(std::string&)> edit;
        const char* says;
    };
    // The first case states 1000 bytes for a member that gives 200000. The second flips a single
    // bit and keeps the length, so only the checksum can tell, and that is complete only after the
    // last byte: what was read before is not yet proven good.
    const Case cases[] = {
        {"smaller", [](std::string& z) { test::setStatedSize(z, 1000); },
         "it holds more bytes than its entry says"},
        {"crc", [&](std::string& z) { z[data + 5000] ^= 1; }, "libzip: CRC error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string edited = good;
        c.edit(edited);
        test::writeBytes("edited.zip", edited);
        // Opened outside refusalOf on purpose: both edits must get past the opening and fail in
        // the reading.
        ZipArchive archive = ZipArchive::open("edited.zip");
        std::string said = refusalOf([&] { readMember(archive, archive.members()[0], 4096); });
        EXPECT_NE(said.find("edited.zip/MAP01.wad: "), std::string::npos) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

TEST(ZipArchive, AnArchiveThatChangesWhileItIsReadIsRefused) {
    TempDir dir;
    std::string bytes(1 << 20, 'x');
    test::writeZip("pack.zip", {{"MAP01.wad", bytes}, {"E2M4.wad", bytes}});
    // One change shortens the file, the other keeps its size and changes the first byte and the
    // time, so a check of the size alone would miss it.
    const std::vector<std::function<void()>> changes = {
        [] { ASSERT_EQ(::truncate("pack.zip", 100), 0); },
        [] {
            // The same size, written over in place: the time tells (set apart here, as two
            // writes within one tick of the file system's clock share a time).
            FILE* file = std::fopen("pack.zip", "r+");
            std::fputc('y', file);
            std::fclose(file);
            struct stat info {};
            ::stat("pack.zip", &info);
            // The access time is passed on as it was; the modification time moves 10 seconds
            // ahead.
            const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec + 10, 0}};
            ::utimensat(AT_FDCWD, "pack.zip", times, 0);
        },
    };
    for (const auto& change : changes) {
        // Written anew for each round, as the change before it has spoiled the file.
        test::writeZip("pack.zip", {{"MAP01.wad", bytes}, {"E2M4.wad", bytes}});
        ZipArchive archive = ZipArchive::open("pack.zip");
        ZipMemberStream stream = archive.openMember(archive.members()[0]);
        char block[100];
        // Some bytes are read first, so that the change falls in the middle of a stream already
        // under way.
        ASSERT_EQ(stream.read(block, sizeof block), sizeof block);
        change();
        std::string said = refusalOf([&] {
            while (stream.read(block, sizeof block) != 0) {
            }
        });
        // The message names the archive without a member, since the whole file can no longer be
        // relied on.
        EXPECT_EQ(said, "pack.zip: it changed while it was read");
        // A member not yet opened is refused as well, so the change is not a matter of the one
        // stream.
        said = refusalOf([&] { archive.openMember(archive.members()[1]); });
        EXPECT_EQ(said, "pack.zip: it changed while it was read");
    }
}

}  // namespace
}  // namespace mj
