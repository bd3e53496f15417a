#include "catalogue/report.h"

namespace mj {

std::string buildReport(const CatalogueRecords& records, int count) {
    std::string report;
    for (int slot = 1; slot <= count && slot <= SLOT_COUNT; ++slot) {
        const std::string& record = records[static_cast<std::size_t>(slot - 1)];
        std::string notes = recordNotes(record);
        for (char& c : notes) {
            if (c == FILLER) c = ' ';
        }
        report += recordName(record) + " " + recordTag(record) + " " + notes + "\r\n";
    }
    return report;
}

}  // namespace mj
