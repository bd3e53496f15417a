// The printer: the system's print spooler, reached through the `lp` command.
#pragma once

#include <chrono>
#include <string_view>

namespace mj {

// The name under which the printer is known to the user and in messages.
inline constexpr const char* PRINTER_DEVICE = "LPT1:";
// How long a print job may take before it is given up.
inline constexpr std::chrono::milliseconds PRINTER_TIMEOUT{30000};

// Sends the text to `lp` (found by findOnPath, run by its full path) and waits for it to take
// the job. Throws SystemError naming PRINTER_DEVICE: ENODEV (a device fault) when `lp` is
// missing, fails or exits with an error, with the reason as its detail (the first line of
// `lp`'s error output, "lp: not found on PATH", or how it ended); ETIMEDOUT (a device timeout) when
// it has not taken the text and ended within PRINTER_TIMEOUT, after ending it and every process it
// started. Throws SessionEnd when SIGHUP or SIGTERM comes meanwhile, after ending the job the same
// way.
void sendToPrinter(std::string_view text);
// The same with another time limit.
void sendToPrinterWithin(std::string_view text, std::chrono::milliseconds timeout);

}  // namespace mj
