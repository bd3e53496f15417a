// Any byte stream decodes into keys without reading past its end or stalling: every step uses
// at least one byte, and with no more bytes to come every prefix decodes. Line feed is Enter, and
// ESC with a byte that starts no escape sequence (Alt with a key) is one key that stands for none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "terminal/key_decoder.h"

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
        if (rest[0] == '\n' && key != "\r") std::abort();  // line feed is Enter
        // ESC and a byte that starts no sequence is Alt with a key: never ESC, never two keys.
        if (rest[0] == '\x1b' && rest.size() >= 2 && rest[1] != '\x1b' && rest[1] != '[' &&
            rest[1] != 'O' && (!key.empty() || decoded->length < 2)) {
            std::abort();
        }
        rest.remove_prefix(decoded->length);
    }
    return 0;
}
