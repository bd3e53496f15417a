#include "wad/wad_image.h"

#include <algorithm>
#include <vector>

#include "system/signals.h"
#include "system/system_error.h"
#include "wad/level_search.h"
#include "wad/wad_directory.h"

namespace mj {

namespace {

constexpr std::size_t BLOCK = 256 * 1024;
constexpr std::size_t WINDOW = 4;

}  // namespace

ByteImage readWadImage(const std::string& path, std::uint64_t size, const ReadNext& read) {
    ByteImage image(path, size);
    std::string header;
    std::optional<WadHeader> parsed;
    std::string directory;
    // The level name is the last window that starts at most 5 bytes before the end: the last
    // byte belongs to none, so the windows are searched in bytes [0, size - 1).
    const std::uint64_t searched = size == 0 ? 0 : size - 1;
    std::string carry;  // the last 3 bytes searched, for a window across two blocks
    std::optional<std::uint64_t> window;
    std::string windowBytes;
    std::vector<char> block(BLOCK);
    std::uint64_t at = 0;
    while (at < size) {
        endIfSignalled();
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, size - at));
        std::size_t got = read(block.data(), want);
        if (got == 0) {
            throw SystemError(DosError::InputPastEndOfFile, path)
                .setDetail("it ends before the size its entry says");
        }
        std::string_view bytes(block.data(), got);
        if (header.size() < WadHeader::SIZE) {
            header += bytes.substr(0, WadHeader::SIZE - header.size());
            if (header.size() == WadHeader::SIZE || at + got == size) {
                if (header.substr(0, 4) != "PWAD") {
                    ByteImage first(path, size);
                    first.keep(0, header);
                    return first;
                }
                parsed = WadHeader::parse(header, size);
                if (parsed &&
                    parsed->directoryEnd() - parsed->directoryOffset > MOST_IMAGE_DIRECTORY) {
                    throw SystemError(DosError::PathFileAccessError, path)
                        .setDetail("its lump directory is larger than 64 MiB");
                }
            }
        }
        if (parsed) {
            const std::uint64_t from = std::max(at, parsed->directoryOffset);
            const std::uint64_t to = std::min(at + got, parsed->directoryEnd());
            if (from < to) {
                directory += bytes.substr(static_cast<std::size_t>(from - at),
                                          static_cast<std::size_t>(to - from));
            }
        }
        if (at < searched) {
            std::size_t inSearch =
                static_cast<std::size_t>(std::min<std::uint64_t>(got, searched - at));
            std::string joined = carry + std::string(bytes.substr(0, inSearch));
            const std::uint64_t base = at - carry.size();
            if (std::optional<std::size_t> found = lastLevelWindow(joined)) {
                window = base + *found;
                windowBytes = joined.substr(*found, WINDOW);
            }
            carry = joined.substr(joined.size() - std::min<std::size_t>(joined.size(), WINDOW - 1));
        }
        at += got;
    }
    // The end: a reader that checks what it read (an archive member's CRC) does so at the read
    // that finds no more bytes.
    char more = 0;
    if (read(&more, 1) != 0) {
        throw SystemError(DosError::PathFileAccessError, path)
            .setDetail("it holds more bytes than its entry says");
    }
    image.keep(0, header);
    if (parsed) image.keep(parsed->directoryOffset, directory);
    if (window) image.keep(*window, windowBytes);
    return image;
}

}  // namespace mj
