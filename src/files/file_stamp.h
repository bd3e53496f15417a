// What tells one version of a file from another without reading it: the file it is (device
// and inode) and when and how it last changed (size, modification and status-change times to
// the nanosecond). The status-change time moves with every write and cannot be set back, so a
// tool that restores the modification time still shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mj {

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file a name reaches (through a link); nothing when there is no such file
// or it cannot be looked at.
std::optional<FileStamp> fileStamp(const std::string& path);

// The stamp of an open file.
std::optional<FileStamp> fileStampOf(int descriptor);

}  // namespace mj
