// Files opened several at once ahead of their reads: on a cold disk the opens and first reads
// of many small files then wait side by side rather than one after the other.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "files/input_file.h"

namespace mj {

// The files of these names, in their order, opened as InputFile opens them (the same checks),
// each with the system told that its first and last 64 KiB will be read (a WAD's header and,
// mostly, its lump directory), on the calling thread and the process's helper threads at once;
// by name. A file that cannot be opened is left out: opening it again when its turn comes says
// why. They stay open until taken, so never more are opened than leaves the process half its
// descriptors beyond 128 (a low `ulimit -n` opens none), and fewer than 4 are not worth it.
std::map<std::string, InputFile> openAhead(const std::vector<std::string>& names);

}  // namespace mj
