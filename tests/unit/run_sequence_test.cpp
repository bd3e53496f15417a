/*
 * Runs the program from start-up to its outcome against files in the current folder and a scripted
 * terminal, then checks what was drawn and what MAPJMP.DAT holds. Keys are queued before
 * runProgram is called, because the call returns only once the session has ended; a script that
 * runs out while a key is awaited surfaces as ScriptExhausted. Boxes closed along the way are
 * looked up in the recorded frames, while the screen object shows only the final state. Two tests
 * call saveCatalogue directly, one to kill it midway and one to leave a journal for the next
 * start.
 */
#include "app/run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "catalogue/catalogue_file.h"
#include "files/dos_directory.h"
#include "files/recovery.h"
#include "files/write_faults.h"
#include "system/system_error.h"
#include "terminal/keys.h"
#include "test_support.h"
#include "wad_builder.h"

namespace mj {
namespace {

using test::catalogueWith;
using test::makeRecord;
using test::readBytes;
using test::writeBytes;

// gtest builds a new fixture for each test, so queued keys and frames do not pass from one test to
// the next. Loops inside a test share one fixture, and must use up their keys on every pass.
struct RunTest : ::testing::Test, test::Run {};

// GONE has no WAD file and ALPHA has no record, so the start-up update must drop one and add the
// other. The map name E2M4 is found among the other bytes of ALPHA.WAD.
TEST_F(RunTest, LoadingBoxThenTheListThenQuitSavesAndClears) {
    writeBytes("ALPHA.WAD", "..E2M4..");
    writeBytes("MAPJMP.DAT", catalogueWith({makeRecord("E1M1", "GONE")}));
    for (const char* key : {"q", "y"}) terminal.type(key);
    EXPECT_EQ(runProgram(screen, services), RunOutcome::Quit);
    const auto& frames = terminal.frames();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_TRUE(test::matchesGolden("loading_box", frames[0]));
    EXPECT_TRUE(test::matchesGolden("updating_box", frames[1]));
    EXPECT_EQ(readBytes("MAPJMP.DAT"), catalogueWith({makeRecord("E2M4", "ALPHA")}));
    // The two opposite corners, blank in colour 7 on 0, stand for the whole cleared 25 by 80
    // screen.
    EXPECT_EQ(screen.cell(1, 1), (ScreenCell{' ', 7, 0}));
    EXPECT_EQ(screen.cell(25, 80), (ScreenCell{' ', 7, 0}));
}

// The box stands over the list, which shows the 80 add-ons kept, and closes with any key.
TEST_F(RunTest, AddonsLeftOutForWantOfSlotsAreToldOverTheList) {
    // Names starting with N1 to N7 make seven groups of eleven, 77 in all; N8, N80 and N81 then
    // fill the 80 slots.
    for (int i = 1; i <= 83; ++i) writeBytes(test::numbered("N", i) + ".WAD", "E1M1.");
    writeBytes("MAPJMP.DAT", catalogueWith({}));
    // The tab only closes the box; q and y then quit. Without it the q would be spent on the box.
    for (const char* key : {"\t", "q", "y"}) terminal.type(key);
    EXPECT_EQ(runProgram(screen, services), RunOutcome::Quit);
    // By name N1, N10-N19, N2, ..., N8, N80-N83, N9: N82, N83 and N9 are left out.
    const std::string first = "N82.WAD";
    bool shown = false;
    for (const ScreenGrid& frame : terminal.frames()) {
        // Takes screen positions counted from 1, as the tests write them, and turns them into grid
        // indexes counted from 0.
        auto text = [&](int row, int column, std::size_t width) {
            std::string out;
            for (std::size_t k = 0; k < width; ++k) {
                out += static_cast<char>(frame[row - 1][column - 1 + k].character);
            }
            return out;
        };
        if (text(11, 33, 26) != "Catalogue full: 3 add-ons ") continue;
        shown = true;
        EXPECT_EQ(text(12, 33, 16 + first.size()), "left out, first " + first);
        EXPECT_EQ(text(4, 7, 1), "N");  // the list is drawn
    }
    // Without this the test would pass when no frame held the box, since the checks in the loop
    // would never run.
    EXPECT_TRUE(shown);
    std::string saved = readBytes("MAPJMP.DAT");
    EXPECT_EQ(saved.find(FREE_RECORD), std::string::npos);
    // Cutting the 4 characters of ".WAD" leaves "N82"; the space after it is the padding of the
    // name field.
    EXPECT_EQ(saved.find(first.substr(0, first.size() - 4) + " "), std::string::npos);
}

// The GONE record would be dropped by an update, so the unchanged file shows that the run ended
// before saving one.
TEST_F(RunTest, NoWadFilesEndsWithTheMessageAndWritesNothing) {
    std::string catalogue = catalogueWith({makeRecord("E1M1", "GONE")});
    writeBytes("MAPJMP.DAT", catalogue);
    EXPECT_EQ(runProgram(screen, services), RunOutcome::NoWads);
    EXPECT_EQ(screen.text(2, 1, 24), "   No WAD files found!  ");
    EXPECT_EQ(screen.text(1), std::string(80, ' '));
    EXPECT_EQ(screen.cell(2, 4), (ScreenCell{'N', 7, 0}));
    EXPECT_EQ(screen.cursorRow(), 4);
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_EQ(readBytes("MAPJMP.DAT"), catalogue);
}

// *.WAD names of which none is an add-on to list, nor the game: what they are is said instead.
TEST_F(RunTest, AFolderWithNothingToListSaysWhatItsWadFilesAre) {
    const std::string catalogue = catalogueWith({makeRecord("E1M1", "GONE")});
    writeBytes("MAPJMP.DAT", catalogue);
    writeBytes("freedoom2.wad", wadbuild::wadFile({{"MAP01", ""}}, "IWAD"));
    writeBytes("TNT.WAD", wadbuild::wadFile({{"MAP01", ""}}, "IWAD"));
    std::filesystem::create_directory("SUB.WAD");
    writeBytes(".hidden.wad", "");
    EXPECT_EQ(runProgram(screen, services), RunOutcome::NoWads);
    EXPECT_EQ(screen.text(2).substr(0, 69),
              "   No add-on WAD files here (2 IWADs, 1 not a file, 1 hidden)        ");
    EXPECT_EQ(readBytes("MAPJMP.DAT"), catalogue);

    // With the game's own IWAD there is a game to play: the start-up goes on.
    writeBytes("FREEDOOM1.WAD", wadbuild::wadFile({{"E1M1", ""}}, "IWAD"));
    terminal.type("q");
    terminal.type("y");
    EXPECT_EQ(runProgram(screen, services), RunOutcome::Quit);
}

// Two bad starts: no catalogue at all, then one too short to be read. Neither may create or
// rewrite MAPJMP.DAT.
TEST_F(RunTest, StartUpFailuresNameTheErrorAndTouchNothing) {
    writeBytes("ALPHA.WAD", "x");
    try {
        runProgram(screen, services);
        // Reached only when runProgram returns instead of throwing.
        FAIL();
    } catch (const SystemError& error) {
        EXPECT_EQ(error.error(), DosError::FileNotFound);
    }
    EXPECT_FALSE(std::filesystem::exists("MAPJMP.DAT"));
    writeBytes("MAPJMP.DAT", "short\r\n");
    EXPECT_THROW(runProgram(screen, services), SystemError);
    EXPECT_EQ(readBytes("MAPJMP.DAT"), "short\r\n");
}

// Four steps by three errors give twelve passes. The second quit succeeds though nothing here
// clears the fault, so an injected fault must be spent by the first save that meets it.
TEST_F(RunTest, FailedSaveOnQuitShowsTheErrorKeepsTheOldFileAndALaterQuitSucceeds) {
    writeBytes("ALPHA.WAD", "E1M1.");
    const std::string old = catalogueWith({});
    struct Fault {
        int error;
        const char* name;
    };
    for (WriteStep step :
         {WriteStep::Open, WriteStep::Write, WriteStep::Flush, WriteStep::Rename}) {
        for (Fault fault : {Fault{ENOSPC, "Disk full"}, Fault{EIO, "Device I/O error"},
                            Fault{EACCES, "Permission denied"}}) {
            // The previous pass ended with a successful save, so the old catalogue has to be put
            // back.
            writeBytes("MAPJMP.DAT", old);
            injectWriteFault(step, fault.error);
            // Quit fails and shows why; the key closes the box; the second quit saves.
            for (const char* key : {"q", "y", " ", "q", "y"}) terminal.type(key);
            EXPECT_EQ(runProgram(screen, services), RunOutcome::Quit);
            EXPECT_TRUE(test::wasShown(terminal, 11, 30, std::string(" │ ") + fault.name));
            EXPECT_TRUE(test::wasShown(terminal, 12, 30, " │ MAPJMP.DAT"));
            EXPECT_EQ(readBytes("MAPJMP.DAT"), catalogueWith({makeRecord("E1M1", "ALPHA")}));
        }
    }
}

// The script stops after the first quit, so the run breaks off at the error box and the file can
// be read before a later save replaces it.
TEST_F(RunTest, TheOldCatalogueStaysWholeWhileTheSaveFails) {
    writeBytes("ALPHA.WAD", "E1M1.");
    const std::string old = catalogueWith({});
    writeBytes("MAPJMP.DAT", old);
    injectWriteFault(WriteStep::Rename, ENOSPC);
    for (const char* key : {"q", "y"}) terminal.type(key);
    EXPECT_THROW(runProgram(screen, services), ScriptExhausted);  // waiting in the error box
    EXPECT_EQ(readBytes("MAPJMP.DAT"), old);
}

// Kills a process that saves two catalogues in turn at random moments: the file is always one
// of them, whole.
TEST_F(RunTest, KilledWhileSavingLeavesOneWholeCatalogue) {
    ProgramState first;
    ProgramState second;
    // One catalogue is all free records and the other all filled ones, so a file mixing parts of
    // both equals neither.
    first.catalogue.fill(FREE_RECORD);
    second.catalogue.fill(makeRecord("E2M2", "SECOND", "notes notes notes"));
    const std::string a = formatCatalogue(first.catalogue);
    const std::string b = formatCatalogue(second.catalogue);
    writeBytes("MAPJMP.DAT", a);
    // A fixed seed gives the same series of delays, 0 to 3999 microseconds, on every run of the
    // test.
    std::mt19937 random(3);
    constexpr int TRIALS = 150;
    for (int trial = 0; trial < TRIALS; ++trial) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot return into gtest and run the
            // remaining tests a second time.
            for (;;) {
                saveCatalogue(first.catalogue);
                saveCatalogue(second.catalogue);
            }
        }
        usleep(static_cast<useconds_t>(random() % 4000));
        kill(child, SIGKILL);
        // Waiting makes sure the child is dead before the file is read. If it was killed before
        // its first save, the file is still the one left by the trial before, which also passes.
        waitpid(child, nullptr, 0);
        std::string now = readBytes("MAPJMP.DAT");
        ASSERT_TRUE(now == a || now == b) << "trial " << trial << ": " << now.size() << " bytes";
    }
}

// A save in place (the catalogue has a second name) whose flush and restore both failed left
// its journal: the next start puts the old catalogue back before reading it and says so; a
// journal made for another file is kept and named, never applied.
TEST_F(RunTest, AJournalLeftByAWriteCutShortIsAppliedAtTheNextStart) {
    const std::string old = catalogueWith({makeRecord("E1M1", "ALPHA", "old notes")});
    CatalogueRecords newer;
    newer.fill(FREE_RECORD);
    newer[0] = makeRecord("E1M1", "ALPHA", "new notes");
    const std::string edited = catalogueWith({makeRecord("E1M1", "ALPHA", "edited by hand")});
    // What happens to the folder between the cut write and the next start; this decides whether
    // the journal still fits the file.
    enum class Then { Nothing, ReplaceTheCatalogue, EditTheCatalogue, PlantForeignJournals };
    struct Case {
        Then then;
        const char* line1;
        std::string line2;
        std::string catalogue;  // what the run reads
    };
    const Case cases[] = {
        {Then::Nothing, " │ Undid a write cut short:", " │ MAPJMP.DAT", old},
        {Then::ReplaceTheCatalogue, " │ Journal kept, not applied:",
         " │ " + journalFileName("MAPJMP.DAT"), formatCatalogue(newer)},
        // Edited by hand in place after the cut write: kept, and the box says why.
        {Then::EditTheCatalogue,
         " │ Journal kept, not applied:", " │ " + journalFileName("MAPJMP.DAT"), edited},
        // Planted by someone else, none of them is applied, and they share one box.
        {Then::PlantForeignJournals, " │ Journal kept, not applied:", " │ 3 beside MAPJMP.DAT",
         formatCatalogue(newer)},
    };
    // ALPHA.WAD holds the map that every catalogue below lists for it, so the start-up update
    // keeps the record and its notes can be compared.
    writeBytes("ALPHA.WAD", "E1M1.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line2);
        if (c.then == Then::PlantForeignJournals && geteuid() != 0) continue;  // needs chown
        // Both names are removed first: create_hard_link fails on an existing name, and the file
        // must start with exactly these two links.
        std::filesystem::remove("MAPJMP.DAT");
        std::filesystem::remove("SECOND.DAT");
        writeBytes("MAPJMP.DAT", old);
        std::filesystem::create_hard_link("MAPJMP.DAT", "SECOND.DAT");
        // This single fault makes the save fail and also its attempt to put the old bytes back,
        // which is what leaves the journal behind.
        injectWriteFault(WriteStep::Restore, EIO);
        EXPECT_THROW(saveCatalogue(newer), SystemError);
        if (c.then == Then::EditTheCatalogue) {
            // Mode r+b neither truncates nor replaces the file, so the journal still belongs to it
            // and only the content differs.
            std::FILE* file = std::fopen("MAPJMP.DAT", "r+b");  // the same inode
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(std::fwrite(edited.data(), 1, edited.size(), file), edited.size());
            std::fclose(file);
        } else if (c.then != Then::Nothing) {
            // Removing before writing makes a new file. SECOND.DAT still holds the old inode, so
            // the new file cannot be given the same inode number.
            std::filesystem::remove("MAPJMP.DAT");
            writeBytes("MAPJMP.DAT", formatCatalogue(newer));
        }
        if (c.then == Then::PlantForeignJournals) {
            // The real journal goes, so that the box counts just the three planted ones.
            std::filesystem::remove(journalFileName("MAPJMP.DAT"));
            for (const char* name : {".MAPJMP.DAT.999999997.mjold", ".MAPJMP.DAT.999999998.mjold",
                                     ".MAPJMP.DAT.999999999.mjold"}) {
                writeBytes(name, std::string(64, ' ') + "planted");
                ASSERT_EQ(::chown(name, 65534, 65534), 0);
            }
        }
        for (const char* key : {"x", "q", "y"}) terminal.type(key);
        EXPECT_EQ(runProgram(screen, services), RunOutcome::Quit);
        EXPECT_TRUE(test::wasShown(terminal, 11, 30, c.line1));
        EXPECT_TRUE(test::wasShown(terminal, 12, 30, c.line2));
        if (c.then == Then::EditTheCatalogue) {
            EXPECT_TRUE(test::wasShown(terminal, 13, 30, " │ MAPJMP.DAT was changed after"));
        }
        // The notes start at byte 12, after 4 bytes of map and 8 of name, so 72 bytes are enough
        // to tell "old notes", "new notes" and "edited by hand" apart.
        EXPECT_EQ(readBytes("MAPJMP.DAT").substr(0, 72), c.catalogue.substr(0, 72));
        // An applied journal is deleted and one not applied stays. In the planted case the test
        // itself removed the file of this name.
        EXPECT_EQ(std::filesystem::exists(journalFileName("MAPJMP.DAT")),
                  c.then == Then::ReplaceTheCatalogue || c.then == Then::EditTheCatalogue);
        // Journals that were kept would be found again at the start of the next case.
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            if (entry.path().extension() == ".mjold") std::filesystem::remove(entry.path());
        }
    }
}

// The second run starts from the files again, so the typed note survives only if the random run
// saved it before returning Restart.
TEST_F(RunTest, RandomRunRestartsWithMarksGoneAndNotesKept) {
    writeBytes("ALPHA.WAD", "E1M1.");
    writeBytes("MAPJMP.DAT", catalogueWith({}));
    for (const Key& key : {Key("m"), Key("n"), Key("H"), Key("i"), KEY_ESC, Key("r"), Key("1")}) {
        terminal.type(key);
    }
    EXPECT_EQ(runProgram(screen, services), RunOutcome::Restart);
    terminal.type("q");
    terminal.type("y");
    EXPECT_EQ(runProgram(screen, services), RunOutcome::Quit);
    // Map E1M1 takes 4 bytes and ALPHA is padded to 8, so the two letters of the note are bytes 12
    // and 13.
    EXPECT_EQ(readBytes("MAPJMP.DAT").substr(0, 14), "E1M1ALPHA   Hi");
    EXPECT_EQ(fakes.launches.size(), 1u);
}

}  // namespace
}  // namespace mj
