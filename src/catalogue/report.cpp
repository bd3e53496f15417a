#include "catalogue/report.h"

namespace mj {
namespace {

// A catalogue edited by other means may hold any byte. The report goes to a file others read
// and to a printer, where a control byte would be a command (ESC, BS, a NUL, a line end):
// each is shown as '?'.
std::string withoutControls(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return text;
}

}  // namespace

std::string buildReport(const CatalogueRecords& records) {
    std::string report;
    for (const Record& record : records) {
        if (record.isFree()) continue;
        report +=
            withoutControls(record.name() + " " + record.tag() + " " + record.notes()) + "\r\n";
    }
    return report;
}

}  // namespace mj
