// The report of Print: one line per add-on, to the printer or to WADINFO.TXT.
#pragma once

#include <string>

#include "catalogue/record.h"

namespace mj {

inline constexpr const char* REPORT_FILE = "WADINFO.TXT";

// The records in use (not free), in slot order, as report lines of 74 characters ended by
// CR LF: the name (8), a blank, the tag (4), a blank and the notes (60) with FILLER shown as
// blanks, each control byte (below 32, and 127) shown as '?'.
std::string buildReport(const CatalogueRecords& records);

}  // namespace mj
