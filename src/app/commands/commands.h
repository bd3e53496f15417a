// The commands of the main screen, one file each. Each acts on the program's state, returns
// with the main screen showing as it was (changed only where the command draws on it), and
// says what happens next.
#pragma once

#include "app/program.h"

namespace mj {

Next commandAbout(Program& program);    // about.cpp
Next commandQuit(Program& program);     // quit.cpp
Next commandChange(Program& program);   // change_level.cpp
Next commandExecute(Program& program);  // execute.cpp
Next commandMark(Program& program);     // mark.cpp
Next commandUnmark(Program& program);   // mark.cpp
Next commandNotes(Program& program);    // notes.cpp
Next commandPrint(Program& program);    // print_info.cpp
Next commandRandom(Program& program);   // random_run.cpp
Next commandWarp(Program& program);     // warp.cpp

}  // namespace mj
