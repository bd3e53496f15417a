#include "catalogue/report.h"

namespace mj {

std::string buildReport(const CatalogueRecords& records) {
    std::string report;
    for (const std::string& record : records) {
        if (isFree(record)) continue;
        std::string notes = recordNotes(record);
        for (char& c : notes) {
            if (c == FILLER) c = ' ';
        }
        report += recordName(record) + " " + recordTag(record) + " " + notes + "\r\n";
    }
    return report;
}

}  // namespace mj
