// A picture of a file kept in memory: some ranges of its bytes, the rest holes that read as
// zero bytes. An archive member read once keeps in it what the WAD readers look at later
// (its header, its lump directory, its level name), so they need not unpack it again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "files/input_file.h"

namespace mj {

class ByteImage : public ReadableFile {
  public:
    ByteImage(std::string path, std::uint64_t size) : path_(std::move(path)), size_(size) {}

    // Keeps `bytes` at `offset` (what lies past the size is dropped); ranges that meet or
    // overlap are joined, the later bytes winning.
    void keep(std::uint64_t offset, std::string_view bytes);
    // The bytes kept, all ranges together.
    std::uint64_t keptBytes() const;

    const std::string& path() const override { return path_; }
    std::uint64_t size() const override { return size_; }
    std::uint64_t currentSize() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count) const override;
    std::size_t readCachedAt(std::uint64_t offset, char* buffer, std::size_t count) const override {
        return readAt(offset, buffer, count);
    }
    std::optional<std::uint64_t> nextData(std::uint64_t offset) const override;
    std::uint64_t nextHole(std::uint64_t offset) const override;
    // Its holes are told by a look at its ranges, which costs nothing much.
    bool mayHoldHoles() const override { return true; }

    // The image as bytes to store, and back. `parse` gives nothing for bytes that are not one
    // (cut short, ranges out of order or past the size).
    std::string serialize() const;
    static std::optional<ByteImage> parse(std::string path, std::string_view stored);

    bool operator==(const ByteImage& other) const {
        return size_ == other.size_ && ranges_ == other.ranges_;
    }

  private:
    std::string path_;
    std::uint64_t size_ = 0;
    std::map<std::uint64_t, std::string> ranges_;  // start -> bytes; apart, in order
};

}  // namespace mj
