// A catalogue that cannot be saved never locks the user in: Y in the error box quits without
// saving, and the old file stays whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "files/write_faults.h"
#include "test_support.h"

namespace mj {
namespace {

TEST(QuitUnsavedTest, YInTheErrorBoxQuitsWithoutSavingAnyOtherKeyGoesBack) {
    test::Run r;
    test::writeBytes("ALPHA.WAD", "E1M1.");
    const std::string old = test::catalogueWith({});
    for (const char* giveUp : {"Y", "y"}) {
        test::writeBytes("MAPJMP.DAT", old);
        injectWriteFault(WriteStep::Rename, EROFS);
        for (const char* key : {"q", "y", giveUp}) r.terminal.type(key);
        EXPECT_EQ(r.run(), RunOutcome::QuitUnsaved);
        EXPECT_TRUE(test::wasShown(r.terminal, 13, 30, " │ it holds its old content"));
        EXPECT_TRUE(test::wasShown(r.terminal, 15, 30, " │ Y quits without saving,"));
        EXPECT_EQ(test::readBytes("MAPJMP.DAT"), old);
    }
    // Another key goes back to the main screen; the next quit tries again and saves.
    injectWriteFault(WriteStep::Rename, EROFS);
    for (const char* key : {"q", "y", "n", "q", "y"}) r.terminal.type(key);
    EXPECT_EQ(r.run(), RunOutcome::Quit);
    EXPECT_EQ(test::readBytes("MAPJMP.DAT"),
              test::catalogueWith({test::makeRecord("E1M1", "ALPHA")}));
}

// Boxes one over another: the changed-on-disk box over the quit box, then the error box of a
// save that fails; the key that goes back leaves the main screen exactly as it was before Q,
// the mark and the selection included.
TEST(QuitUnsavedTest, GoingBackFromBoxesOverTheQuitBoxLeavesTheMainScreenAsBeforeQ) {
    test::Run r;
    test::writeBytes("ALPHA.WAD", "E1M1.");
    test::writeBytes("BETA.WAD", "E2M2.");
    test::writeBytes("MAPJMP.DAT", test::catalogueWith({}));
    // Printing is the moment another program changes MAPJMP.DAT.
    r.services.print = [](std::string_view) {
        test::writeBytes("MAPJMP.DAT", test::catalogueWith({test::makeRecord("E3M3", "GAMMA")}));
    };
    injectWriteFault(WriteStep::Rename, EROFS);
    for (const Key& key :
         {Key("m"), KEY_DOWN, Key("p"), Key("1"), Key("q"), Key("y"), Key("y"), Key("n")}) {
        r.terminal.type(key);
    }
    EXPECT_THROW(r.run(), ScriptExhausted);  // waiting on the main screen again

    auto text = [](const ScreenGrid& frame, int row, int column, int width) {
        std::string shown;
        for (int c = column; c < column + width; ++c) {
            shown += static_cast<char>(frame[row - 1][c - 1].character);
        }
        return shown;
    };
    const std::vector<ScreenGrid>& frames = r.terminal.frames();
    auto quitBox = std::find_if(frames.begin(), frames.end(), [&](const ScreenGrid& frame) {
        return text(frame, 11, 33, 27) == "Do you really want to quit?";
    });
    ASSERT_NE(quitBox, frames.end());
    ASSERT_NE(quitBox, frames.begin());
    EXPECT_TRUE(test::wasShown(r.terminal, 11, 8,
                               "MAPJMP.DAT was changed by another program since start-up"));
    EXPECT_TRUE(test::wasShown(r.terminal, 15, 30, " │ Y quits without saving,"));
    EXPECT_EQ(text(r.terminal.lastFrame(), 4, 5, 10), "* ALPHA   ");
    EXPECT_TRUE(r.terminal.lastFrame() == *(quitBox - 1));
}

// The catalogue went over the old one but its directory could not be flushed: the box and
// the state handed back say that the new catalogue is there but may not be on the disk.
TEST(QuitUnsavedTest, AFailedDirectoryFlushSaysTheNewCatalogueMayNotBeOnTheDisk) {
    test::Run r;
    test::writeBytes("ALPHA.WAD", "E1M1.");
    test::writeBytes("MAPJMP.DAT", test::catalogueWith({}));
    injectWriteFault(WriteStep::Directory, EIO);
    for (const char* key : {"q", "y", "y"}) r.terminal.type(key);
    std::string state;
    EXPECT_EQ(runProgram(r.screen, r.services, true, &state), RunOutcome::QuitUnsaved);
    EXPECT_EQ(state, "the new content may not be on the disk");
    EXPECT_TRUE(test::wasShown(r.terminal, 11, 30, " │ Device I/O error"));
    EXPECT_TRUE(test::wasShown(r.terminal, 13, 30, " │ the new content may not be"));
    EXPECT_TRUE(test::wasShown(r.terminal, 14, 30, " │ on the disk"));
    EXPECT_EQ(test::readBytes("MAPJMP.DAT"),
              test::catalogueWith({test::makeRecord("E1M1", "ALPHA")}));
}

// A session that ends without a question (hang-up, SIGTERM, a vanished terminal) saves what
// the user did, the note being typed included.
TEST(SessionEndTest, TheCatalogueIsSavedWithTheNoteBeingTyped) {
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::string notes;
    };
    const std::vector<Case> cases = {
        {"on the main screen", {"n", "d", "o", "n", "e", KEY_ESC}, "done"},
        {"in the notes editor", {"n", "h", "a", "l", "f"}, "half"},
        {"in the quit box", {"n", "x", KEY_ESC, "q"}, "x"},
    };
    for (const Case& c : cases) {
        test::Run r;
        test::writeBytes("ALPHA.WAD", "E1M1.");
        test::writeBytes("MAPJMP.DAT", test::catalogueWith({}));
        for (const Key& key : c.keys) r.terminal.type(key);
        r.terminal.endSession(SessionEnd(SessionEnd::Cause::Signal, SIGTERM));
        EXPECT_THROW(r.run(), SessionEnd) << c.what;
        EXPECT_EQ(test::readBytes("MAPJMP.DAT"),
                  test::catalogueWith({test::makeRecord("E1M1", "ALPHA", c.notes)}))
            << c.what;
    }
}

}  // namespace
}  // namespace mj
