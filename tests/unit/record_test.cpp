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

}  // namespace
}  // namespace mj
