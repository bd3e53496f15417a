// The files Execute writes: "W.BAT", and "W.RSP" when the launch words are longer than a DOS
// command tail may be.
#pragma once

#include <cstddef>
#include <string>

#include "catalogue/launch.h"

namespace mj {

inline constexpr const char* BATCH_FILE = "W.BAT";
inline constexpr const char* RESPONSE_FILE = "W.RSP";
// DOS keeps at most this many bytes of a program's command tail (all that follows its name).
inline constexpr std::size_t DOS_TAIL_LIMIT = 126;

struct BatchFiles {
    std::string batch;         // the bytes of W.BAT
    std::string responseFile;  // the bytes of W.RSP; empty when the words fit on W.BAT's line
    // A word that neither file can carry whole: the line is too long, and DOOM's reading of a
    // response file ends a word at this word's bytes above 'z' ({ | } ~). Nothing is written.
    std::string uncarriable;
};

// "@ECHO OFF" and the launch command, each ended by CR LF. When the command tail is longer
// than DOS keeps, line 2 is "DOOM @W.RSP" and W.RSP holds the words that follow "DOOM",
// which DOOM reads as its response file.
BatchFiles buildBatchFiles(const LaunchCommand& command);

}  // namespace mj
