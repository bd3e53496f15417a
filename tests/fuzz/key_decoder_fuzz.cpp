// Any byte stream decodes into keys without reading past its end or stalling: every step uses
// at least one byte, and with no more bytes to come every prefix decodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        auto waiting = mj::decodeKey(rest, false);
        auto decoded = mj::decodeKey(rest, true);
        if (!decoded || decoded->length == 0 || decoded->length > rest.size()) std::abort();
        if (waiting && (waiting->length != decoded->length || waiting->key != decoded->key)) {
            std::abort();  // a complete key must not depend on whether more bytes may come
        }
        const mj::Key& key = decoded->key;
        if (key.size() > 2 || (key.size() == 2 && key[0] != '\0')) std::abort();
        rest.remove_prefix(decoded->length);
    }
    return 0;
}
