// Text from outside the program (the environment, file names) made safe to print on a
// terminal: no byte of it can be taken as a control.
#pragma once

#include <string>
#include <string_view>

namespace mj {

// The text with its control bytes written as escapes: \a \b \t \n \v \f \r \e for those,
// \xNN for the other C0 controls, DEL, C1 controls (also as UTF-8) and bytes that are not
// UTF-8, and \\ for a backslash; everything else as it is.
std::string escapeControls(std::string_view text);

// A file name as the screen shows it: its control bytes and bytes that are not UTF-8 escaped
// as escapeControls writes them, and the rest in code page 437, "?" for a character the code
// page lacks.
std::string screenFileName(std::string_view name);

}  // namespace mj
