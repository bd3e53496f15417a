#include "wad/level_search.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace mj {
namespace {

constexpr std::size_t PAGE = 4096;
constexpr std::size_t FIRST_READ = 16 * 1024;
constexpr std::size_t BLOCK_READ = 256 * 1024;
constexpr std::size_t WINDOW = 4;

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

std::unique_ptr<char, FreeDeleter> pageAlignedBuffer(std::size_t size) {
    void* memory = nullptr;
    if (posix_memalign(&memory, PAGE, size) != 0) throw std::bad_alloc();
    return std::unique_ptr<char, FreeDeleter>(static_cast<char*>(memory));
}

// Vectors of 16 bytes (every x86-64 and ARM64 processor has them) and of 32 (AVX2).
using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Bytes32 = unsigned char __attribute__((vector_size(32)));

// Bytes tested together before the result is looked at.
constexpr std::size_t SCAN_BLOCK = 256;

// Whether any of the SCAN_BLOCK bytes is 'M'. Each vector is loaded with memcpy, as the bytes
// need not be aligned.
template <typename Bytes>
[[gnu::always_inline]] inline bool anyM(const char* bytes) {
    constexpr std::size_t COUNT = SCAN_BLOCK / sizeof(Bytes);
    decltype(Bytes{} == 'M') hits{};
    for (std::size_t k = 0; k < COUNT; ++k) {
        Bytes v;
        std::memcpy(&v, bytes + k * sizeof(Bytes), sizeof v);
        hits |= v == 'M';
    }
    std::uint64_t lanes[sizeof(Bytes) / 8];
    std::memcpy(lanes, &hits, sizeof lanes);
    std::uint64_t any = 0;
    for (std::uint64_t lane : lanes) any |= lane;
    return any != 0;
}

// The highest window start in [low, high), one start at a time.
[[gnu::always_inline]] inline std::optional<std::size_t> lastWindowBetween(const char* bytes,
                                                                           std::size_t low,
                                                                           std::size_t high) {
    for (std::size_t o = high; o-- > low;) {
        if (bytes[o] == 'E' && bytes[o + 2] == 'M') return o;
    }
    return std::nullopt;
}

// The highest offset o with o + 3 < size, bytes[o] == 'E' and bytes[o + 2] == 'M'. Blocks of
// 256 starts whose third bytes hold no 'M' are passed over whole; only a block with an 'M' is
// looked at start by start, so the search costs little more than reading the bytes.
template <typename Bytes>
[[gnu::always_inline]] inline std::optional<std::size_t> lastWindowWith(const char* bytes,
                                                                        std::size_t size) {
    if (size < WINDOW) return std::nullopt;
    std::size_t limit = size - (WINDOW - 1);  // window starts lie below this
    while (limit >= SCAN_BLOCK) {
        std::size_t start = limit - SCAN_BLOCK;
        // The third bytes of starts [start, limit) are bytes [start + 2, limit + 2).
        if (anyM<Bytes>(bytes + start + 2)) {
            if (auto found = lastWindowBetween(bytes, start, limit)) return found;
        }
        limit = start;
    }
    return lastWindowBetween(bytes, 0, limit);
}

std::optional<std::size_t> lastWindowPlain(const char* bytes, std::size_t size) {
    return lastWindowWith<Bytes16>(bytes, size);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) std::optional<std::size_t> lastWindowAvx2(const char* bytes,
                                                                          std::size_t size) {
    return lastWindowWith<Bytes32>(bytes, size);
}

std::optional<std::size_t> lastWindow(const char* bytes, std::size_t size) {
    static const bool haveAvx2 = __builtin_cpu_supports("avx2");
    return haveAvx2 ? lastWindowAvx2(bytes, size) : lastWindowPlain(bytes, size);
}
#else
std::optional<std::size_t> lastWindow(const char* bytes, std::size_t size) {
    return lastWindowPlain(bytes, size);
}
#endif

}  // namespace

std::optional<std::size_t> lastLevelWindowPortable(std::string_view bytes) {
    return lastWindowPlain(bytes.data(), bytes.size());
}

std::optional<std::size_t> lastLevelWindow(std::string_view bytes) {
    return lastWindow(bytes.data(), bytes.size());
}

std::optional<std::uint64_t> findLevelName(const InputFile& file) {
    std::uint64_t length = file.size();
    if (length < WINDOW + 1) return std::nullopt;
    // One buffer for every search: allocating it each time costs more than a small search.
    thread_local const auto buffer = pageAlignedBuffer(BLOCK_READ + 2 * PAGE);
    char* bytes = buffer.get();

    // Each block holds bytes [start, end) and, after them, the first 3 bytes of the block
    // above it, so that windows across the boundary are seen.
    std::uint64_t end = length - 1;
    std::size_t want = FIRST_READ;
    char carry[WINDOW - 1];
    bool haveCarry = false;
    for (;;) {
        std::uint64_t start = end > want ? (end - want) / PAGE * PAGE : 0;
        std::size_t count = static_cast<std::size_t>(end - start);
        std::size_t got = file.readAt(start, bytes, count);
        if (got < count) {  // the file shrank while being read: search what is there
            haveCarry = false;
            count = got;
        }
        std::size_t total = count;
        if (haveCarry) {
            std::memcpy(bytes + count, carry, sizeof carry);
            total += sizeof carry;
        }
        if (auto at = lastWindow(bytes, total)) return start + *at;
        if (start == 0 || count < sizeof carry) return std::nullopt;
        std::memcpy(carry, bytes, sizeof carry);
        haveCarry = true;
        end = start;
        want = BLOCK_READ;
    }
}

}  // namespace mj
