// The files Execute writes: "W.BAT", and "W.RSP" when the launch words are longer than a DOS
// command tail may be.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/launch.h"

namespace mj {

inline constexpr const char* BATCH_FILE = "W.BAT";
inline constexpr const char* RESPONSE_FILE = "W.RSP";
// DOS keeps at most this many bytes of a program's command tail (all that follows its name).
inline constexpr std::size_t DOS_TAIL_LIMIT = 126;

struct BatchFiles {
    std::string batch;         // the bytes of W.BAT
    std::string responseFile;  // the bytes of W.RSP; empty when the words fit on W.BAT's line
    // When neither file can carry the words, nothing is written: the first word that W.RSP
    // cannot carry (DOOM's reading of a response file ends a word at its bytes above 'z':
    // { | } ~), and the bytes the command tail of line 2 would need to carry it and the words
    // after it, more than DOS_TAIL_LIMIT. Empty and 0 otherwise.
    std::string uncarriable;
    std::size_t tailNeeded = 0;
};

// "@ECHO OFF" and the launch command, each ended by CR LF. When the command tail is longer
// than DOS keeps, W.RSP holds the words that follow the program's name, which the game reads
// as its response file, and line 2 is "DOOM @W.RSP" (or "DOOM2 @W.RSP"). W.RSP holds them up
// to the first word it cannot carry (a short name's "~"); that word and those after it follow
// "@W.RSP" on line 2: DOOM puts the words after a response file after the file's own words,
// so every word keeps its place (the names go on with the -FILE list). Where even those do
// not fit in DOS's tail, `uncarriable` says so and nothing is made.
BatchFiles buildBatchFiles(const LaunchCommand& command);

// Writes W.RSP (when there is one) and then W.BAT. Should W.BAT fail, W.RSP gets its old
// content back, so a failure leaves the old pair. The old content goes back only when it was
// read from the very file that the write replaced, and only into the file that now holds the
// new content, by its descriptor. Throws SystemError naming the file that failed.
void writeBatchFiles(const BatchFiles& files);

// The launch command of a batch file, read back as DOS and DOOM read it.
struct BatchCommand {
    // The argument vector: DOOM or DOOM2 (however the line spells it) first, then the
    // words.
    std::vector<std::string> arguments;
    // Why nothing can be run (for example "has no second line"); empty when `arguments` hold
    // the command.
    std::string problem;
};

// The bytes of the response file that a DOS name means; nothing when there is no such file.
using ReadResponseFile = std::function<std::optional<std::string>(const std::string& dosName)>;
// The file a DOS name means in the current directory, by its real name.
using RealFileName = std::function<std::string(const std::string& dosName)>;

// Reads line 2 of `batch` (the bytes of a file such as W.BAT; CR LF or LF line ends) and splits
// it into words at blanks. The first word must be DOOM or DOOM2, in any case. The first word
// "@NAME" after it stands for the words of the response file NAME, which DOOM splits at every byte
// outside '!' to 'z'. A leading ".\" of a word becomes "./", and each name after -FILE or -DEH
// (up to the next word that begins with '-') becomes `realName` of it.
BatchCommand readBatchCommand(std::string_view batch, const ReadResponseFile& readResponse,
                              const RealFileName& realName);

}  // namespace mj
