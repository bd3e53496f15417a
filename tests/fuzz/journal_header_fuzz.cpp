// Any bytes at the start of a journal: a header is read only when its lengths add up within
// 64 bits, and one that is read is written back byte for byte the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "files/journal_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto header = mj::JournalHeader::parse(bytes);
    if (!header) return 0;
    if (header->size != mj::JournalHeader::SIZE && header->size != mj::JournalHeader::FIRST_SIZE) {
        std::abort();
    }
    // The content is read from after the header: the sum never wraps round below it.
    if (header->journalSize() < header->size + header->length) std::abort();
    if (header->journalSize() - header->size - header->length != header->newLength.value_or(0)) {
        std::abort();
    }
    auto again = mj::JournalHeader::parse(header->format());
    if (!again || again->device != header->device || again->inode != header->inode ||
        again->length != header->length || again->newLength != header->newLength ||
        again->size != header->size || again->format() != header->format()) {
        std::abort();
    }
    return 0;
}
