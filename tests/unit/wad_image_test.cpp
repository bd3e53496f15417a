// The image of a WAD read once from its start: the lump directory and the level search read it
// as they read the whole file.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/input_file.h"
#include "system/system_error.h"
#include "test_support.h"
#include "wad/level_name.h"
#include "wad/level_search.h"
#include "wad/wad_directory.h"
#include "wad/wad_image.h"
#include "wad_builder.h"

namespace mj {
namespace {

using test::TempDir;

// Hands out the bytes as a forward-only reader that gives at most `step` of them a call, however
// many are asked for. The image must come out the same wherever these short reads cut a header, an
// entry or a name.
ByteImage imageOf(const std::string& bytes, std::size_t step) {
    std::size_t at = 0;
    return readWadImage("pack.zip/x.wad", bytes.size(), [&](char* buffer, std::size_t count) {
        // The smallest of three wins: with 12 asked for, a step of 3 and 2 bytes left, it gives 2.
        // The next call gives 0, which is how a reader says that it has ended.
        std::size_t n = std::min({count, step, bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    });
}

// Writes each entry as name@offset+size, for example TEXT@28+23 for the "text after" case below.
// Two readers then compare as plain lists, in which order and duplicates count too.
std::vector<std::string> entriesOf(const ReadableFile& file) {
    std::vector<std::string> seen;
    WadDirectory(file).forEachEntry([&](const LumpEntry& entry) {
        seen.push_back(std::string(entry.nameField()) + "@" + std::to_string(entry.offset) + "+" +
                       std::to_string(entry.size));
        return WadDirectory::Visit::Next;
    });
    return seen;
}

// A WAD whose directory stands at the start, before the lump data, as some tools write it.
std::string directoryFirst(const std::string& text) {
    // The header takes 12 bytes (the tag, a count of 1, the directory's offset 12) and the single
    // entry 16 more, so the text starts at 28, the offset written into the entry.
    std::string out = "PWAD";
    wadbuild::put32(out, 1);
    wadbuild::put32(out, 12);
    wadbuild::put32(out, 28);
    wadbuild::put32(out, static_cast<std::uint32_t>(text.size()));
    wadbuild::putName(out, "TEXT");
    return out + text;
}

TEST(WadImage, AnswersAsTheWholeFileDoes) {
    TempDir dir;
    // The last add-on case claims one entry at offset 0xffff in a file of 16 bytes; its explicit
    // length of 12 keeps the zero bytes that would otherwise end the string. The "across the last
    // byte" case ends in E2M, a name cut off before its mission digit.
    const std::vector<std::pair<const char*, std::string>> wads = {
        {"doom", wadbuild::levelWad({"E2M4"})},
        {"doom2", wadbuild::levelWad({"MAP07", "MAP09"})},
        {"both", wadbuild::levelWad({"MAP07", "E1M3"})},
        {"text after", directoryFirst("the end: E3M7 and E4M1X")},
        {"name at the very end", directoryFirst("xxE2M9")},
        {"name across the last byte", directoryFirst("xxxE2M")},
        {"no name", directoryFirst("nothing here")},
        {"iwad", wadbuild::wadFile({{"E1M1", ""}}, "IWAD")},
        {"not a wad", std::string(5000, 'E')},
        {"short", "PWA"},
        {"directory outside", std::string("PWAD\x01\0\0\0\xff\xff\0\0", 12) + "E1M1"},
    };
    for (const auto& [what, bytes] : wads) {
        SCOPED_TRACE(what);
        test::writeBytes("x.wad", bytes);
        // The same bytes read through a real file give the expected answers, so the cases need no
        // lists of their own.
        InputFile file("x.wad");
        // A step of 1 splits every number and name, and a step of 3 never lines up with the 4-byte
        // fields.
        for (std::size_t step : {1u, 3u, 4096u, 1u << 20}) {
            ByteImage image = imageOf(bytes, step);
            EXPECT_EQ(image.size(), bytes.size());
            // For "PWA" substr returns the three bytes there are, so the short case takes this
            // branch as well.
            if (bytes.substr(0, 4) != "PWAD") {
                // Not an add-on: read no further than its first bytes.
                EXPECT_LE(image.keptBytes(), 12u);
            } else {
                EXPECT_EQ(entriesOf(image), entriesOf(file)) << step;
                EXPECT_EQ(findLevelName(image), findLevelName(file)) << step;
                EXPECT_EQ(doom2MapOf(WadDirectory(image)), doom2MapOf(WadDirectory(file)));
                EXPECT_EQ(WadDirectory(image).levelMarkers(), WadDirectory(file).levelMarkers());
            }
            // An image must survive being stored. parse returns an empty optional for bytes it
            // refuses, which would compare unequal here.
            EXPECT_EQ(ByteImage::parse(image.path(), image.serialize()), image);
        }
    }
}

TEST(WadImage, KeepsLittleOfALargeMember) {
    std::string wad = wadbuild::levelWad({"E1M1"});
    // The filler is 8 MiB of the letter that names such as MAP07 begin with, so the search meets a
    // possible start at every byte and still must not keep them.
    std::string large = wadbuild::wadFile({{"E1M1", ""}, {"DATA", std::string(8 << 20, 'M')}});
    ByteImage image = imageOf(large, 1 << 16);
    // The header and two entries come to 12 + 2 * 16 = 44 bytes. The limit of 100 leaves little
    // room for lump data, while size() still tells the full length.
    EXPECT_LT(image.keptBytes(), 100u);
    EXPECT_EQ(image.size(), large.size());
}

// What readWadImage refuses of `size` bytes read by `read`: the file and the reason.
std::string refusalOf(const std::string& path, std::uint64_t size, const ReadNext& read) {
    // Only a SystemError counts as a refusal; another exception passes through and fails the test.
    try {
        readWadImage(path, size, read);
    } catch (const SystemError& error) {
        return error.file() + ": " + error.detail();
    }
    return "(kept)";
}

TEST(WadImage, RefusesWhatItCannotKeepWhole) {
    const std::string wad = wadbuild::levelWad({"E1M1"});
    // Makes a new reader for each call, with a position of its own that starts at 0, because a
    // reader is used up by one run.
    auto bytesOf = [&wad] {
        return [&wad, at = std::size_t{0}](char* buffer, std::size_t count) mutable {
            std::size_t n = std::min(count, wad.size() - at);
            std::memcpy(buffer, wad.data() + at, n);
            at += n;
            return n;
        };
    };
    EXPECT_EQ(refusalOf("pack.zip/x.wad", wad.size() + 10, bytesOf()),
              "pack.zip/x.wad: it ends before the size its entry says");
    // Bytes past the size are no part of it: the reader's end is asked for, and must be there.
    EXPECT_EQ(refusalOf("pack.zip/x.wad", wad.size() - 10, bytesOf()),
              "pack.zip/x.wad: it holds more bytes than its entry says");
    EXPECT_EQ(refusalOf("pack.zip/x.wad", wad.size(), bytesOf()), "(kept)");

    std::string huge = "PWAD";
    // 5 << 20 entries of 16 bytes each are 83886080 bytes, which is above the limit of 64 MiB.
    wadbuild::put32(huge, 5 << 20);  // 80 MiB of entries
    wadbuild::put32(huge, 12);
    // The stated size is exactly the header plus those entries (5 << 24 bytes), so the directory
    // lies inside the member and only its length can be the reason.
    EXPECT_EQ(refusalOf("pack.zip/huge.wad", 12 + (std::uint64_t{5} << 24),
                        [&](char* buffer, std::size_t count) {
                            std::memset(buffer, 0, count);
                            // The header is repeated at the front of every block, which matters
                            // only for the first one; the entries are never checked, as the
                            // refusal comes first.
                            std::memcpy(buffer, huge.data(), std::min(count, huge.size()));
                            return count;
                        }),
              "pack.zip/huge.wad: its lump directory is larger than 64 MiB");
}

TEST(ByteImage, StoredBytesThatAreNoImageAreRefused) {
    ByteImage image("x", 100);
    image.keep(10, "abc");
    image.keep(12, "XYZ");  // overlaps and joins: abXYZ at 10
    image.keep(50, "q");
    char out[6] = {};
    // Bytes that were not kept still count as read and come back as zero, as the one at 9 does
    // here.
    EXPECT_EQ(image.readAt(9, out, 6), 6u);
    EXPECT_EQ(std::string(out, 6), std::string("\0abXYZ", 6));
    EXPECT_EQ(image.nextData(0), 10u);
    // The joined range covers 10 to 14, so the first hole from 11 on is at 15.
    EXPECT_EQ(image.nextHole(11), 15u);
    EXPECT_EQ(image.nextData(16), 50u);
    EXPECT_EQ(image.nextData(51), std::nullopt);
    const std::string stored = image.serialize();
    // Every shorter beginning is tried, the empty one included, so a store cut off at some point
    // is never taken for a whole image.
    for (std::size_t cut = 0; cut < stored.size(); ++cut) {
        EXPECT_EQ(ByteImage::parse("x", stored.substr(0, cut)), std::nullopt) << cut;
    }
    std::string past = stored;
    past[8] = 20;  // a size of 20: the range at 50 lies past it
    EXPECT_EQ(ByteImage::parse("x", past), std::nullopt);
}

}  // namespace
}  // namespace mj
