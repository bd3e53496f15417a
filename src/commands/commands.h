// The commands of the main screen, one file each. Each acts on the program's state and
// returns with the main screen showing as it was, changed only where the command draws on it.
#pragma once

#include "core/program_state.h"

namespace mj {

void commandAbout(Program& program);    // about_quit.cpp
void commandQuit(Program& program);     // about_quit.cpp
void commandChange(Program& program);   // change_level.cpp
void commandExecute(Program& program);  // execute.cpp
void commandMark(Program& program);     // mark.cpp
void commandUnmark(Program& program);   // mark.cpp
void commandNotes(Program& program);    // notes.cpp
void commandPrint(Program& program);    // print_info.cpp
void commandRandom(Program& program);   // random_run.cpp
void commandWarp(Program& program);     // warp.cpp

}  // namespace mj
