// Any bytes read as a catalogue, written and read again, give the same records; reading never
// fails on anything but too few lines. A mission kept in a record is read back as kept, and
// keeps the real name the record held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalogue/catalogue_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto records = mj::parseCatalogue(bytes);
    if (!records) return 0;
    for (const mj::Record& record : *records) {
        if (record.line().size() < mj::FREE_RECORD.size()) std::abort();
        mj::Record kept = record;
        kept.setMission(mj::Mission::Plutonia);
        if (kept.line() != record.line() && (kept.mission() != mj::Mission::Plutonia ||
                                             kept.realFileName() != record.realFileName()))
            std::abort();
        kept.setMission(std::nullopt);
        if (kept.mission() || kept.realFileName() != record.realFileName()) std::abort();
    }
    // Records are whole lines, so they hold no line-end byte and come back unchanged.
    auto again = mj::parseCatalogue(mj::formatCatalogue(*records));
    if (!again || *again != *records) std::abort();
    return 0;
}
