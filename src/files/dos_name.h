// DOS file names: which base names DOS can hold as they are, and the short name in the NAME~1
// style that stands for any other name, as DOS shows a long name.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mj {

// 1 to 8 characters, each a letter, a digit or one of _ - ~ ! # @ ( ) { }, and not the name of
// a DOS device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9), which DOS opens whatever the
// extension.
bool isDosBaseName(std::string_view name);

// A short base name for a base name that is not a DOS name (long, with blanks or other
// characters, or one whose DOS form another file has): the name in upper case without blanks
// and dots, each other character DOS cannot hold (a UTF-8 character, a byte that is not UTF-8,
// a control byte) made "_", cut so that "~" and a number follow within 8 characters. The
// number is the lowest from 1 that gives a name `taken` does not hold: NAME~1 to NAME~9 keep
// six characters of the name, ~10 to ~99 five, and so on.
std::string shortDosName(std::string_view baseName,
                         const std::function<bool(std::string_view)>& taken);

}  // namespace mj
