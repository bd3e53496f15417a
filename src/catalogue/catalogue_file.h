// The catalogue file "MAPJMP.DAT": 80 records, each ended by CR LF.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/record.h"

namespace mj {

inline constexpr const char* CATALOGUE_FILE = "MAPJMP.DAT";

// The first 80 lines of the bytes (ended by CR LF, LF or CR), each padded with FILLER to 72
// characters; nothing when there are fewer than 80 lines.
std::optional<CatalogueRecords> parseCatalogue(std::string_view bytes);

// The file's bytes: each record as held, followed by CR LF.
std::string formatCatalogue(const CatalogueRecords& records);

// Reads "MAPJMP.DAT", no further than its 80th line. Throws SystemError: "File not found" when
// it is missing, "Input past end of file" when it is short.
CatalogueRecords loadCatalogue();

// Replaces "MAPJMP.DAT" whole with the records; a failure leaves the old file intact.
void saveCatalogue(const CatalogueRecords& records);

// Writes an empty catalogue (80 free records). False, writing nothing, when one exists (in
// any case of its name); a failed write throws SystemError.
bool createEmptyCatalogue();

}  // namespace mj
