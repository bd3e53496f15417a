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

}  // namespace mj
