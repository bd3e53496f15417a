// A zip archive of the folder, read through libzip: its members and their content as streams,
// within limits that keep a hostile archive from filling the memory or the disk. The archive
// is opened once, checked on its descriptor as every file is, and read through that descriptor
// alone; a change of the file while it is read is an error, not a mix of two versions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_stamp.h"
#include "files/input_file.h"

struct zip;
struct zip_file;

namespace mj {

// What the reader refuses, so that one archive cannot take the memory, the disk or the time of
// a start-up.
struct ZipLimits {
    std::uint64_t memberSize = std::uint64_t{1} << 30;  // 1 GiB, far above any add-on's WAD
    // A member that unpacks to more than `ratio` times its packed size is a zip bomb, once it
    // unpacks to more than `ratioFrom` bytes (a small file of zero bytes packs that well too).
    std::uint64_t ratio = 100;
    std::uint64_t ratioFrom = std::uint64_t{1} << 20;
    std::uint64_t members = 10000;
};

// Why a member is not read.
enum class MemberFault : std::uint8_t {
    None,
    UnsafeName,   // an absolute name, a ".." step, a backslash, a drive letter, a control byte
    NotAFile,     // a symbolic link, device or FIFO stored as a member
    Encrypted,    // needs a password
    Unsupported,  // packed by a method this libzip cannot unpack
    TooLarge,     // unpacks to more than ZipLimits::memberSize
    Bomb,         // unpacks to more than ZipLimits::ratio times its packed size
};

// Why the reader refuses a member, for a box or a line on stderr ("its name leaves the
// archive"); empty for None.
std::string_view memberFaultText(MemberFault fault);

// The fault a member of this name has when its name alone is to blame: UnsafeName or None.
// A directory's trailing "/" is allowed.
MemberFault nameFault(std::string_view name);

// One entry of the archive's central directory.
struct ZipMember {
    std::uint64_t index = 0;
    std::string name;  // as stored, in UTF-8 (libzip's reading of the name's code page)
    std::uint64_t size = 0;
    std::uint64_t packedSize = 0;
    std::uint32_t crc = 0;
    bool directory = false;
    MemberFault fault = MemberFault::None;

    // The part of the name after its last "/".
    std::string_view baseName() const;
};

// The fault of a member with these sizes and no other flaw: TooLarge, Bomb or None.
MemberFault sizeFault(std::uint64_t size, std::uint64_t packedSize, const ZipLimits& limits);

class ZipArchive;

// One member's content, read from the start to the end once. Reading checks what libzip
// checks (the CRC at the end) and what the central directory promised (never more bytes than
// its size, nor fewer), and that the archive did not change meanwhile.
class ZipMemberStream {
  public:
    ZipMemberStream(ZipMemberStream&&) noexcept;
    ZipMemberStream& operator=(ZipMemberStream&&) noexcept;
    ~ZipMemberStream();

    // Up to `count` bytes; 0 only at the end, once the whole member was read and checked.
    // SystemError naming the member on any failure.
    std::size_t read(char* buffer, std::size_t count);
    const ZipMember& member() const { return member_; }
    const std::string& path() const { return path_; }

  private:
    friend class ZipArchive;
    ZipMemberStream(const ZipArchive& archive, const ZipMember& member, zip_file* file);
    [[noreturn]] void fail(const std::string& reason);

    const ZipArchive* archive_;
    ZipMember member_;
    std::string path_;
    zip_file* file_;
    std::uint64_t done_ = 0;
};

class ZipArchive {
  public:
    // Opens the archive `path` (a file of the current folder, or a link to one) and reads its
    // central directory. SystemError naming the archive, with the reason in its detail, when
    // it cannot be opened, is no zip, is cut short or corrupt, holds more than
    // `limits.members` entries, is a WAD as well as a zip, or changed while it was read.
    static ZipArchive open(const std::string& path, const ZipLimits& limits = {});

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    const std::string& path() const;
    // The archive as opened: its identity and times.
    const FileStamp& stamp() const { return stamp_; }
    // Every entry of the central directory, in its order, directories included; a member that
    // is not to be read says why in `fault`.
    const std::vector<ZipMember>& members() const { return members_; }
    // The name a member goes by in messages and records: "pack.zip/MAP01.wad".
    std::string memberPath(const ZipMember& member) const;
    // The member's content as a stream. SystemError naming the member when it has a fault or
    // cannot be opened.
    ZipMemberStream openMember(const ZipMember& member) const;
    // SystemError naming the archive when the file is no longer the one that was opened (its
    // size or times moved).
    void checkUnchanged() const;
    const ZipLimits& limits() const { return limits_; }

    // Lets go of the file (its descriptor and libzip's handle), keeping what was read of it,
    // so that a folder of many archives does not hold them all open. `reopen` opens it again
    // and reads its central directory anew; SystemError naming the archive when it is no
    // longer the version that was opened, or cannot be read. Members are opened only while it
    // is open.
    void close();
    void reopen();
    bool isOpen() const { return archive_ != nullptr; }

  private:
    struct Source;
    ZipArchive() = default;
    static zip* openLibzip(Source& source, const std::string& path);

    std::string path_;
    std::unique_ptr<Source> source_;
    zip* archive_ = nullptr;
    FileStamp stamp_;
    ZipLimits limits_;
    std::vector<ZipMember> members_;
};

}  // namespace mj
