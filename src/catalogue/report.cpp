/*
 * Joins the padded columns of each record in use; a catalogue with only free slots gives an empty
 * string.
 */
#include "catalogue/report.h"

namespace mj {

std::string buildReport(const CatalogueRecords& records) {
    std::string report;
    for (const Record& record : records) {
        if (record.isFree()) continue;
        report += record.name() + " " + record.tag() + " " + record.notes() + "\r\n";
    }
    return report;
}

}  // namespace mj
