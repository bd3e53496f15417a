// Change episode/mission: moves an add-on to another level by rewriting the two digits of its
// level name in the WAD's lump directory, after a warning, and updates its catalogue tag.
#include <cerrno>

#include "commands/commands.h"
#include "core/catalogue_file.h"
#include "core/dos_error.h"
#include "core/wad_scan.h"
#include "platform/dos_directory.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "ui/dialog.h"
#include "ui/keys.h"

namespace mj {
namespace {

int digitValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

bool episodeInRange(int value) {
    return value >= 1 && value <= 3;
}
bool missionInRange(int value) {
    return value >= 1 && value <= 9;
}

bool confirmWrite(Screen& screen) {
    drawLines(
        screen, 11, 30,
        {cp437(" │  YOU ARE ABOUT TO WRITE TO  │ "), cp437(" │  YOUR WAD FILE!  HIT ENTER  │ "),
         cp437(" │  TO CONTINUE OR ANY OTHER   │ "), cp437(" │  KEY TO ABORT THIS CHANGE.  │ ")});
    return screen.waitKey() == KEY_ENTER;
}

enum class Rewrite { Written, NotInDirectory };

// Rewrites the level name nearest the end of the file, if it is a lump name of the WAD's
// directory. The file must exist: it is never created.
Rewrite rewriteLevelName(const std::string& fileName, const std::string& newTag) {
    auto name = resolveDosName(fileName);
    if (!name) throw SystemError(ENOENT, fileName);
    InOutFile file(*name);
    auto at = findLevelName(file);
    std::string header(12, '\0');
    header.resize(file.readAt(0, header.data(), header.size()));
    if (!at || *at == 0 || !isLumpNameInDirectory(header, file.size(), *at)) {
        return Rewrite::NotInDirectory;
    }
    file.writeAt(*at, newTag);
    file.flush();
    return Rewrite::Written;
}

}  // namespace

void commandChange(Program& program) {
    ProgramState& state = program.state;
    Screen& screen = program.screen;
    std::string& record = state.record(state.selectedSlot);
    if (recordField(record, 1, 4) == std::string(4, FILLER)) return;  // a free slot

    const int oldEpisode = digitValue(recordColumn(record, 2));
    const int oldMission = digitValue(recordColumn(record, 4));
    int newEpisode = oldEpisode;
    int newMission = oldMission;
    screen.saveScreen();
    screen.setColour(BOX_FOREGROUND, BOX_BACKGROUND);
    chooseEpisodeAndMission(screen, "   Change Episode/Mission", newEpisode, newMission);

    bool unchanged = newEpisode == oldEpisode && newMission == oldMission;
    if (unchanged || !episodeInRange(newEpisode) || !missionInRange(newMission) ||
        !confirmWrite(screen)) {
        screen.restoreScreen();
        return;
    }

    std::string newTag = {'E', static_cast<char>('0' + newEpisode), 'M',
                          static_cast<char>('0' + newMission)};
    std::string fileName = addonFileName(state, state.selectedSlot);
    Rewrite result;
    try {
        result = rewriteLevelName(fileName, newTag);
    } catch (const SystemError& error) {
        screen.restoreScreen();
        showErrorBox(screen, dosErrorName(dosErrorFromErrno(error.errorNumber())), fileName);
        return;
    }
    screen.restoreScreen();
    if (result == Rewrite::NotInDirectory) {
        showMessageBox(screen, "Level name not in the WAD", "directory: " + fileName);
        return;
    }
    record.replace(0, 4, newTag);
    screen.moveCursor(state.selectedRow, state.selectedColumn + 9);
    screen.setColour(0, 7);
    screen.writeLine(newTag);
    screen.saveScreen();
    screen.restoreScreen();
}

}  // namespace mj
