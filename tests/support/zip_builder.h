// Zip archives for tests, written with libzip, and the raw edits that make hostile ones.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mj::test {

struct ZipEntry {
    std::string name;
    std::string bytes;
    bool deflate = true;
    std::uint32_t unixMode = 0;  // S_IFLNK | 0777 for a link; 0 for libzip's own
    bool encrypt = false;
};

inline void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open " + path);
    for (const ZipEntry& entry : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        zip_int64_t index = entry.name.back() == '/'
                                ? zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW)
                                : zip_file_add(archive, entry.name.c_str(), source,
                                               ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        if (index < 0) throw std::runtime_error("zip_file_add " + entry.name);
        if (entry.name.back() == '/') zip_source_free(source);
        auto at = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(archive, at, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        if (entry.unixMode != 0) {
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(entry.unixMode) << 16);
        }
        if (entry.encrypt) zip_file_set_encryption(archive, at, ZIP_EM_AES_256, "secret");
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close " + path);
}

// Where each header of a kind stands: the local headers (PK\3\4) or the central directory's
// entries (PK\1\2).
inline std::vector<std::size_t> headersOf(const std::string& bytes, std::string_view signature) {
    std::vector<std::size_t> found;
    for (std::size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 1)) {
        found.push_back(at);
    }
    return found;
}

inline void put32At(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Sets the unpacked size that the first member's local header and central entry say.
inline void setStatedSize(std::string& bytes, std::uint32_t size) {
    for (std::size_t local : headersOf(bytes, "PK\x03\x04")) put32At(bytes, local + 22, size);
    for (std::size_t central : headersOf(bytes, "PK\x01\x02")) put32At(bytes, central + 24, size);
}

}  // namespace mj::test
