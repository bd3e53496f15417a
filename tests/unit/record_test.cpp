// A catalogue record's parts and its line: blanks of the notes as FILLER, a free slot, and a
// line longer than a record kept whole.
#include "catalogue/record.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace mj {
namespace {

using test::makeRecord;

TEST(RecordTest, PartsOfALine) {
    Record record(makeRecord("E1M3", "ALPHA", "two words") + "long file name.wad");
    EXPECT_FALSE(record.isFree());
    EXPECT_EQ(record.tag(), "E1M3");
    EXPECT_EQ(record.level(), Level::episodeMission(1, 3));
    EXPECT_EQ(record.name(), "ALPHA   ");
    EXPECT_EQ(record.addonName(), "ALPHA");
    EXPECT_EQ(record.fileName(), "ALPHA.WAD");
    EXPECT_EQ(record.notes(), "two words" + std::string(51, ' '));
    Record::NoteLines lines = record.noteLines();
    EXPECT_EQ(lines[0], "two words" + std::string(11, ' '));
    EXPECT_EQ(lines[2], std::string(20, ' '));
}

TEST(RecordTest, EditsKeepTheRestOfTheLine) {
    const std::string tail = "after column 72";
    Record record(makeRecord("E1M3", "ALPHA", "old") + tail);
    record.setLevel(Level::episodeMission(4, 2));
    record.setNoteLines({"a b", "", "twenty characters ok"});
    EXPECT_EQ(record.line(), "E4M2ALPHA   a" + std::string(1, FILLER) + "b" +
                                 std::string(37, FILLER) + "twenty" + FILLER + "characters" +
                                 FILLER + "ok" + tail);
    EXPECT_EQ(Record(record.line()), record);

    // Blanks of a line edited by hand become FILLER in the notes only.
    Record typed("E1M1A B     " + std::string(60, ' ') + " x ");
    typed.storeNoteBlanksAsFiller();
    EXPECT_EQ(typed.line(), "E1M1A B     " + std::string(60, FILLER) + " x ");
}

TEST(RecordTest, FreeSlotsAndShortLines) {
    EXPECT_TRUE(Record().isFree());
    EXPECT_EQ(Record().line(), FREE_RECORD);
    EXPECT_TRUE(Record().refusesMark());
    EXPECT_TRUE(Record().nameShowsFiller());
    EXPECT_EQ(Record("E2M2SHORT").line(), "E2M2SHORT" + std::string(63, FILLER));
    EXPECT_EQ(Record::forAddon("????", "SAMPLE"), Record(makeRecord("????", "SAMPLE")));
    // Free slots sort after every add-on.
    EXPECT_LT(Record::forAddon("E9M9", "ZZZZZZZZ"), Record());
    EXPECT_LT(Record::forAddon("E1M1", "B"), Record::forAddon("E1M2", "A"));
}

// The real file name of a short-named add-on after column 72, whatever bytes it holds; an
// 8.3 add-on's record stays 72 characters, and columns past 72 in another form mean no name.
TEST(RecordTest, RealFileNameAfterColumn72) {
    for (const std::string name :
         {"ancient_aliens.wad", "my first level.wad", "new\nline\r.wad", "q\"uo\\te.wad",
          "caf\xc3\xa9.wad", "bad\xff.wad", "\x7f\x01.WAD", "pack.zip/maps/E2M4.wad"}) {
        Record record = Record::forAddon("E1M1", "SHORT~1", name);
        EXPECT_EQ(record.line().substr(0, 72), makeRecord("E1M1", "SHORT~1"));
        EXPECT_EQ(record.line().find_first_of("\r\n"), std::string::npos) << name;
        EXPECT_EQ(Record(record.line()).realFileName(), name);
    }
    EXPECT_EQ(Record::forAddon("E1M1", "SHORT~1", "a\nb.wad").line().substr(72), "\"a\\0Ab.wad\"");
    EXPECT_EQ(Record::forAddon("E1M1", "ALPHA").line(), makeRecord("E1M1", "ALPHA"));
    EXPECT_EQ(Record::forAddon("E1M1", "ALPHA").realFileName(), std::nullopt);
    for (const std::string tail :
         {"", "long file name.wad", "\"", "\"\"", "\"open", "x\"a.wad\"", "\"a\"b\"",
          "\"bad\\escape\"", "\"cut\\0\"", "\"a/b.wad\"", "\"nul\\00\"", "\".\"", "\"..\"",
          "\"\\2E\\2E\"", "\"\\2F\"", "\"pack.zip/maps/\"", "\"pack.zip//x.wad\"",
          "\"pack.zip/../x.wad\"", "\"pack.zip/\""}) {
        EXPECT_EQ(Record(makeRecord("E1M1", "ALPHA") + tail).realFileName(), std::nullopt) << tail;
    }
}

// The mission after column 72 and after the real name: read back from the line, kept by
// setMission, never written for DOOM II, and nothing in a tail of another form.
TEST(RecordTest, MissionAfterTheRealName) {
    const std::string base = makeRecord("MP01", "ALPHA");
    struct Case {
        const char* what;
        std::string tail;
        std::optional<Mission> mission;
        std::optional<std::string> realName;
    };
    const std::vector<Case> cases = {
        {"nothing", "", std::nullopt, std::nullopt},
        {"TNT alone", "<TNT>", Mission::Tnt, std::nullopt},
        {"Plutonia alone", "<PLUTONIA>", Mission::Plutonia, std::nullopt},
        {"after a real name", "\"my tnt level.wad\"<TNT>", Mission::Tnt, "my tnt level.wad"},
        {"a name that ends like a mission", "\"x<TNT>\"", std::nullopt, "x<TNT>"},
        {"a name holding a mission, then one", "\"a<TNT>b\"<PLUTONIA>", Mission::Plutonia,
         "a<TNT>b"},
        {"another case is another word", "<tnt>", std::nullopt, std::nullopt},
        {"an unknown word", "<DOOM2>", std::nullopt, std::nullopt},
        {"a blank before it", " <TNT>", std::nullopt, std::nullopt},
        {"after junk", "junk<TNT>", std::nullopt, std::nullopt},
        {"after a broken name", "\"open<TNT>", std::nullopt, std::nullopt},
        {"something after it", "<TNT> ", std::nullopt, std::nullopt},
        {"twice", "<TNT><TNT>", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const Record record(base + c.tail);
        EXPECT_EQ(record.mission(), c.mission) << c.what;
        EXPECT_EQ(record.realFileName(), c.realName) << c.what;
    }

    Record named = Record::forAddon("MP01", "MYTNTL~1", "my tnt level.wad");
    const std::string plainLine = named.line();
    named.setMission(Mission::Tnt);
    EXPECT_EQ(named.line(), plainLine + "<TNT>");
    named.setMission(Mission::Plutonia);
    EXPECT_EQ(named.line(), plainLine + "<PLUTONIA>");
    EXPECT_EQ(Record(named.line()).realFileName(), "my tnt level.wad");
    for (std::optional<Mission> none :
         {std::optional<Mission>(), std::optional(Mission::Doom2), std::optional(Mission::Doom)}) {
        Record copy = named;
        copy.setMission(none);
        EXPECT_EQ(copy.line(), plainLine);
    }
    Record shortName = Record::forAddon("MP01", "ALPHA");
    shortName.setMission(Mission::Tnt);
    EXPECT_EQ(shortName.line(), base + "<TNT>");
    // The notes and the tag are not the mission's: changing them keeps it.
    shortName.setNoteLines({"a", "b", "c"});
    shortName.setTag("MP02");
    EXPECT_EQ(shortName.mission(), Mission::Tnt);
    // Columns past 72 of a line written by other means stay as they are.
    Record typed(base + "kept by hand");
    typed.setMission(Mission::Tnt);
    EXPECT_EQ(typed.line(), base + "kept by hand");
}

}  // namespace
}  // namespace mj
