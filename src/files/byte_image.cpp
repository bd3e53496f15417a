/*
 * Holds a file of a stated size as a sparse set of byte ranges, keyed by start offset, with the
 * gaps between them reading as zeros. Ranges never overlap or touch: keep joins those that meet
 * and parse rejects stored ones that do. The searches for data and holes rely on this, needing
 * only the range at or below an offset and the one after it. The stored form lists the ranges in
 * ascending order, and parse accepts it only if it is consumed exactly.
 */
#include "files/byte_image.h"

#include <algorithm>
#include <cstring>

namespace mj {

namespace {

constexpr std::string_view MAGIC = "MJIMAGE1";

// Least significant byte first, whatever the machine's own order: 258 becomes the bytes 2, 1 and
// six zeros.
void putNumber(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

bool takeNumber(std::string_view& in, std::uint64_t& value) {
    if (in.size() < 8) return false;
    value = 0;
    for (int i = 0; i < 8; ++i) {
        // Without the unsigned cast, a byte above 127 could sign-extend and set the higher bits.
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    }
    in.remove_prefix(8);
    return true;
}

}  // namespace

void ByteImage::keep(std::uint64_t offset, std::string_view bytes) {
    if (offset >= size_ || bytes.empty()) return;
    // Bytes past the stated size are dropped, which also keeps offset + bytes.size() from
    // overflowing.
    bytes = bytes.substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), size_ - offset)));
    std::uint64_t start = offset;
    std::uint64_t end = offset + bytes.size();
    // Join every range that meets [start, end): the first may start below it, the last may
    // end above it.
    auto first = ranges_.upper_bound(start);
    if (first != ranges_.begin()) {
        auto before = std::prev(first);
        // Equality counts as meeting. With ranges 0-3 and 6-7 held, keeping two bytes at 4 joins
        // both into one range 0-7.
        if (before->first + before->second.size() >= start) first = before;
    }
    auto last = first;
    while (last != ranges_.end() && last->first <= end) ++last;
    if (first != last) {
        start = std::min(start, first->first);
        auto back = std::prev(last);
        end = std::max(end, back->first + back->second.size());
    }
    std::string joined(static_cast<std::size_t>(end - start), '\0');
    for (auto at = first; at != last; ++at) {
        std::memcpy(joined.data() + (at->first - start), at->second.data(), at->second.size());
    }
    // Copied after the old ranges, so the new bytes win where they overlap.
    std::memcpy(joined.data() + (offset - start), bytes.data(), bytes.size());
    ranges_.erase(first, last);
    ranges_.emplace(start, std::move(joined));
}

std::uint64_t ByteImage::keptBytes() const {
    std::uint64_t total = 0;
    for (const auto& [start, bytes] : ranges_) total += bytes.size();
    return total;
}

std::size_t ByteImage::readAt(std::uint64_t offset, char* buffer, std::size_t count) const {
    if (offset >= size_) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    // Zeroing first lets the loop copy only what is held.
    std::memset(buffer, 0, count);
    const std::uint64_t end = offset + count;
    auto at = ranges_.upper_bound(offset);
    // The range starting at or below offset may reach into the window; if it ends earlier, from <
    // to fails and it is skipped.
    if (at != ranges_.begin()) --at;
    for (; at != ranges_.end() && at->first < end; ++at) {
        const std::uint64_t from = std::max(offset, at->first);
        const std::uint64_t to = std::min(end, at->first + at->second.size());
        if (from < to) {
            std::memcpy(buffer + (from - offset), at->second.data() + (from - at->first),
                        static_cast<std::size_t>(to - from));
        }
    }
    return count;
}

std::optional<std::uint64_t> ByteImage::nextData(std::uint64_t offset) const {
    auto at = ranges_.upper_bound(offset);
    if (at != ranges_.begin()) {
        auto before = std::prev(at);
        if (before->first + before->second.size() > offset) return offset;
    }
    if (at == ranges_.end()) return std::nullopt;
    return at->first;
}

std::uint64_t ByteImage::nextHole(std::uint64_t offset) const {
    if (offset >= size_) return size_;
    auto at = ranges_.upper_bound(offset);
    if (at != ranges_.begin()) {
        auto before = std::prev(at);
        const std::uint64_t end = before->first + before->second.size();
        // No other range starts at this end, so it is a hole or the end of the file.
        if (end > offset) return end;
    }
    return offset;
}

std::string ByteImage::serialize() const {
    std::string out(MAGIC);
    putNumber(out, size_);
    putNumber(out, ranges_.size());
    for (const auto& [start, bytes] : ranges_) {
        putNumber(out, start);
        putNumber(out, bytes.size());
        out += bytes;
    }
    return out;
}

std::optional<ByteImage> ByteImage::parse(std::string path, std::string_view stored) {
    if (stored.substr(0, MAGIC.size()) != MAGIC) return std::nullopt;
    stored.remove_prefix(MAGIC.size());
    std::uint64_t size = 0;
    std::uint64_t count = 0;
    if (!takeNumber(stored, size) || !takeNumber(stored, count)) return std::nullopt;
    ByteImage image(std::move(path), size);
    std::uint64_t lowest = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t start = 0;
        std::uint64_t length = 0;
        if (!takeNumber(stored, start) || !takeNumber(stored, length)) return std::nullopt;
        // Testing start > size first keeps size - start from wrapping below zero.
        if (start < lowest || length == 0 || length > stored.size() || start > size ||
            length > size - start) {
            return std::nullopt;
        }
        image.ranges_.emplace(start, std::string(stored.substr(0, length)));
        stored.remove_prefix(static_cast<std::size_t>(length));
        // A range at 0 of length 4 makes 5 the lowest start allowed next.
        lowest = start + length + 1;  // ranges that met would have been joined
    }
    if (!stored.empty()) return std::nullopt;
    return image;
}

}  // namespace mj
