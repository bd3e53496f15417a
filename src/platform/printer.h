// The printer: the system's print spooler, reached through the `lp` command.
#pragma once

#include <string_view>

namespace mj {

// The name under which the printer is known to the user and in messages.
inline constexpr const char* PRINTER_DEVICE = "LPT1:";

// Sends the text to `lp` and waits for it to take the job. Throws SystemError with ENODEV
// (a device fault) naming PRINTER_DEVICE when `lp` is missing, fails or exits with an error.
void sendToPrinter(std::string_view text);

}  // namespace mj
