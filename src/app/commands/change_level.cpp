// Change episode/mission: moves an add-on to another level by rewriting the two digits of its
// level name in the WAD's lump directory (of its map's name, MAP07, for a DOOM II add-on),
// after a warning, and updates its catalogue tag. The catalogue is saved at once, so the file
// and its record never drift apart.
#include <algorithm>
#include <optional>
#include <string>

#include "app/commands/commands.h"
#include "app/level_box.h"
#include "app/session_save.h"
#include "catalogue/record.h"
#include "screen/dialog.h"
#include "system/printable.h"
#include "system/system_error.h"
#include "wad/level_name.h"

namespace mj {
namespace {

// The most levels an add-on may hold for change to move its last one; a DOOM II add-on moves
// only when it holds one map.
constexpr std::size_t MOVABLE_LEVELS = 2;
constexpr std::size_t MOVABLE_MAPS = 1;

struct Refusal {
    std::string line1;
    std::string line2;
};

// Why the add-on's level cannot be changed as its record stands, from what its file holds now:
// three or more levels in its directory (an episode: moving its last level would split it; an
// add-on of two levels moves its last one, as it always has), more than one map of DOOM II, no
// level name, one that is no lump name of its directory, or another level than the record's.
// Nothing when it can be changed. Throws SystemError when the file cannot be read. The file is
// opened as `path` and named as `fileName`, its name in the catalogue.
std::optional<Refusal> refusalFor(const std::string& path, const std::string& fileName,
                                  const std::string& tag) {
    const std::size_t most = Level::fromTag(tag).isMap() ? MOVABLE_MAPS : MOVABLE_LEVELS;
    if (std::size_t levels = levelCountOf(path); levels > most) {
        return Refusal{fileName + " holds " + std::to_string(levels) + " levels;",
                       "moving one would split them"};
    }
    auto found = findLevelNameOf(path);
    if (!found) return Refusal{fileName + ": no level name,", "so no level to change"};
    if (!found->inDirectory) {
        return Refusal{fileName + ": no level " + found->tag, "in its directory"};
    }
    if (found->tag != tag) {
        return Refusal{fileName + " holds " + found->tag + " now,", "the catalogue lists " + tag};
    }
    return std::nullopt;
}

// The box of a refusal: the message box's place, lines and width (33), wider when a line
// needs it, so that the line stands whole with a blank on each side.
void showRefusal(Screen& screen, const Refusal& refusal) {
    const int width = std::max<int>({33, static_cast<int>(refusal.line1.size()) + 6,
                                     static_cast<int>(refusal.line2.size()) + 6});
    runModal(screen, Box{10,
                         30,
                         {boxTop(width), boxText(" " + refusal.line1, width),
                          boxText(" " + refusal.line2, width), boxText("", width),
                          boxText(" press any key", width), boxBottom(width)}});
}

bool confirmWrite(Screen& screen) {
    drawLines(
        screen, 11, 30,
        {cp437(" │  YOU ARE ABOUT TO WRITE TO  │ "), cp437(" │  YOUR WAD FILE!  HIT ENTER  │ "),
         cp437(" │  TO CONTINUE OR ANY OTHER   │ "), cp437(" │  KEY TO ABORT THIS CHANGE.  │ ")});
    return screen.waitKey() == KEY_ENTER;
}

// The box of a write that reached the file but perhaps not the disk.
void showNotFlushed(Screen& screen, const std::string& fileName) {
    constexpr int WIDTH = 33;
    runModal(screen, Box{10,
                         30,
                         {boxTop(WIDTH), boxText(" " + fileName, WIDTH),
                          boxText(" the WAD was changed, but it", WIDTH),
                          boxText(" may not be on the disk", WIDTH), boxText("", WIDTH),
                          boxText(" press any key", WIDTH), boxBottom(WIDTH)}});
}

// The catalogue did not take the new tag: the file still holds the old one, and quitting
// tries the save again.
void showNotSaved(Screen& screen, const SystemError& error) {
    constexpr int WIDTH = 33;
    runModal(screen,
             Box{10,
                 30,
                 {boxTop(WIDTH), boxText(std::string(" ") + error.errorName(), WIDTH),
                  boxText(" " + error.file(), WIDTH), boxText(" still names the old level;", WIDTH),
                  boxText(" quitting saves it again", WIDTH), boxText("", WIDTH),
                  boxText(" press any key", WIDTH), boxBottom(WIDTH)}});
}

// The level the user moves the add-on to, once the write is confirmed: a map of DOOM II for a
// DOOM II add-on, else an episode's mission. Nothing when it is unchanged, out of the game's
// range, or the warning was not confirmed.
std::optional<Level> chooseNewLevel(Program& program, const Level& oldLevel) {
    Screen& screen = program.screen;
    SavedScreen underBox = screen.saveScreen();
    screen.setColour(BOX_FOREGROUND, BOX_BACKGROUND);
    std::optional<Level> chosen;
    if (oldLevel.isMap()) {
        Level level = chooseMap(screen, "   Change Map", oldLevel, program.state.mapsOffered());
        if (level.map() != oldLevel.map()) chosen = level;
    } else {
        // The game's levels, and always the add-on's own episode when that is a fourth or fifth.
        const GameLevels levels = program.state.levels.including(oldLevel);
        Level level = chooseEpisodeAndMission(screen, "   Change Episode/Mission", oldLevel,
                                              levels.episodes());
        bool unchanged =
            level.episode() == oldLevel.episode() && level.mission() == oldLevel.mission();
        if (!unchanged && levels.contains(level)) chosen = level;
    }
    if (!chosen || !confirmWrite(screen)) return std::nullopt;
    return chosen;
}

}  // namespace

Next commandChange(Program& program) {
    ProgramState& state = program.state;
    Screen& screen = program.screen;
    Record& record = state.record(state.selectedSlot);
    if (record.isFree()) return Next::Stay;

    // Every reason to refuse is told before anything is chosen or confirmed.
    // Opened by its real name, named in the boxes as the list names it.
    const Addon addon = state.addonFor(record);
    const std::string path = addon.realName();
    const std::string fileName = record.fileName();
    // A member of an archive cannot be rewritten where it is: no question is asked of it.
    if (addon.zipped()) {
        showRefusal(screen,
                    {fileName + " is inside " + screenFileName(Addon::archiveOf(path)) + ":",
                     "its level cannot be changed there"});
        return Next::Stay;
    }
    try {
        if (auto refusal = refusalFor(path, fileName, record.tag())) {
            showRefusal(screen, *refusal);
            return Next::Stay;
        }
    } catch (const SystemError& error) {
        showErrorBox(screen, error);
        return Next::Stay;
    }

    const Level oldLevel = record.level();
    std::optional<Level> chosen = chooseNewLevel(program, oldLevel);
    if (!chosen) return Next::Stay;
    const Level newLevel = *chosen;
    const std::string newTag = newLevel.tag();
    bool flushed = true;
    try {
        // The file may still change while the boxes are open: the rewrite checks it again.
        switch (rewriteLevelName(path, record.tag(), newLevel)) {
            case LevelRewrite::Written:
                break;
            case LevelRewrite::WrittenNotFlushed:
                flushed = false;
                break;
            case LevelRewrite::NotInDirectory:
            case LevelRewrite::Changed:
                showMessageBox(screen, "Changed by another program:", fileName + " not written");
                return Next::Stay;
        }
    } catch (const SystemError& error) {
        showErrorBox(screen, error);
        return Next::Stay;
    }
    record.setLevel(newLevel);
    screen.moveCursor(state.selectedRow(), state.selectedColumn() + 9);
    screen.setColour(0, 7);
    screen.writeText(newTag);
    // Saved at once, as a quit saves it (asking first only when MAPJMP.DAT was changed by
    // another program); should that fail or be declined, the record stays changed here and the
    // quit saves it, and the next start-up reads the level from the file.
    SessionSave save = saveAskingFirst(program, " any other key leaves it as it is.");
    if (!flushed) showNotFlushed(screen, fileName);
    if (save.error) showNotSaved(screen, *save.error);
    return Next::Stay;
}

}  // namespace mj
