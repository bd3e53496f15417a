#include "wad/level_search.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "system/signals.h"
#include "wad/level.h"

namespace mj {
namespace {

constexpr std::size_t PAGE = 4096;
constexpr std::size_t FIRST_READ = 16 * 1024;
constexpr std::size_t BLOCK_READ = 256 * 1024;
constexpr std::size_t WINDOW = LEVEL_TAG_WIDTH;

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

// Window starts tested together before the result is looked at (a block is walked start by
// start only when it holds a window, so a large block costs nothing on data without one).
constexpr std::size_t SCAN_BLOCK = 1024;

// Adds to `hits` the lanes of the window starts at `at` that hold a window. (A reference, not
// a returned vector: a function returning an AVX vector would change its calling convention.)
template <typename Bytes>
[[gnu::always_inline]] inline void addWindowHits(Bytes& hits, const char* at) {
    Bytes first;
    Bytes third;
    std::memcpy(&first, at, sizeof first);
    std::memcpy(&third, at + 2, sizeof third);
    hits |= static_cast<Bytes>(first == TAG_EPISODE_MARK) &
            static_cast<Bytes>(third == TAG_MISSION_MARK);
}

// Whether any of the SCAN_BLOCK window starts at `bytes` has 'E' at its start and 'M' two
// bytes on: the vector of starts is compared with 'E', the vector two bytes on with 'M', and
// the two results are combined lane by lane, so a block is reported only when it really holds
// a window, whatever its bytes. Reads bytes [0, SCAN_BLOCK + 2). Each vector is loaded with
// memcpy, as the bytes need not be aligned.
template <typename Bytes>
[[gnu::always_inline]] inline bool anyWindow(const char* bytes) {
    // Four sums of hits, so that the vector steps do not wait for one another.
    constexpr std::size_t STEP = 4 * sizeof(Bytes);
    static_assert(SCAN_BLOCK % STEP == 0);
    Bytes a{}, b{}, c{}, d{};
    for (const char* at = bytes; at != bytes + SCAN_BLOCK; at += STEP) {
        addWindowHits(a, at);
        addWindowHits(b, at + sizeof(Bytes));
        addWindowHits(c, at + 2 * sizeof(Bytes));
        addWindowHits(d, at + 3 * sizeof(Bytes));
    }
    Bytes all = (a | b) | (c | d);
    std::uint64_t lanes[sizeof(Bytes) / 8];
    std::memcpy(lanes, &all, sizeof lanes);
    std::uint64_t any = 0;
    for (std::uint64_t lane : lanes) any |= lane;
    return any != 0;
}

// The highest window start in [low, high), one start at a time.
[[gnu::always_inline]] inline std::optional<std::size_t> lastWindowBetween(const char* bytes,
                                                                           std::size_t low,
                                                                           std::size_t high) {
    for (std::size_t o = high; o-- > low;) {
        if (isLevelName({bytes + o, LEVEL_TAG_WIDTH})) return o;
    }
    return std::nullopt;
}

// The highest offset o with o + 3 < size, bytes[o] == 'E' and bytes[o + 2] == 'M'. Blocks of
// SCAN_BLOCK starts without a window are passed over whole; only the block that holds the window is
// looked at start by start, so the search costs little more than reading the bytes, on any
// data.
template <typename Bytes>
[[gnu::always_inline]] inline std::optional<std::size_t> lastWindowWith(const char* bytes,
                                                                        std::size_t size) {
    if (size < WINDOW) return std::nullopt;
    std::size_t limit = size - (WINDOW - 1);  // window starts lie below this
    while (limit >= SCAN_BLOCK) {
        std::size_t start = limit - SCAN_BLOCK;
        // Starts [start, limit) read bytes [start, limit + 2), all below size.
        if (anyWindow<Bytes>(bytes + start)) return lastWindowBetween(bytes, start, limit);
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

namespace {

// Bytes asked for ahead of the search (POSIX_FADV_WILLNEED): reading backwards gets no help from
// the system's read-ahead, which reads forwards only. They are asked for half this distance at a
// time, in pieces of ADVICE_PIECE from the highest down, the order the search reads them in.
constexpr std::uint64_t READ_AHEAD = 64 * BLOCK_READ;
constexpr std::uint64_t ADVICE_PIECE = 8 * BLOCK_READ;

// Bytes below a block asked at once whether they hold a hole, so that a file without holes
// costs one such question per span rather than one per block.
constexpr std::uint64_t DATA_SPAN = 64 * BLOCK_READ;

// Whether bytes [start, end) hold any data, rather than only a hole.
bool holdsData(const InputFile& file, std::uint64_t start, std::uint64_t end) {
    auto data = file.nextData(start);
    return data && *data < end;
}

// Below `limit`, where [limit, ...) holds no data up to the part already searched: the page
// boundary just above the highest data below `limit`, or nothing when there is no data below
// it. Steps down in doubling strides until data is met, then halves the stride in which it
// lies down to a page, so a hole of any size costs some 2 log2(size / page) seeks.
std::optional<std::uint64_t> dataEndBelow(const InputFile& file, std::uint64_t limit) {
    std::uint64_t high = limit;  // no data in [high, limit)
    std::uint64_t low = 0;       // data in [low, high) once found
    for (std::uint64_t stride = BLOCK_READ;; stride *= 2) {
        std::uint64_t probe = high > stride ? (high - stride) / PAGE * PAGE : 0;
        if (holdsData(file, probe, high)) {
            low = probe;
            break;
        }
        if (probe == 0) return std::nullopt;
        high = probe;
    }
    while (high - low > PAGE) {
        std::uint64_t middle = low + (high - low) / 2 / PAGE * PAGE;
        if (holdsData(file, middle, high)) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return high;
}

}  // namespace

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
    std::uint64_t advised = end;  // bytes from here up have been asked for ahead
    bool cold = false;
    std::uint64_t allDataFrom = end;  // bytes [allDataFrom, end) are known to hold no hole
    char carry[WINDOW - 1];
    bool haveCarry = false;
    for (;;) {
        endIfSignalled();  // a search of a large file is no reason to make an ending wait
        std::uint64_t start = end > want ? (end - want) / PAGE * PAGE : 0;
        // A hole reads as zeros, which hold no window: go down to the data below it. Nor does
        // a window cross into a hole, so no bytes are carried over.
        if (start < allDataFrom) {
            // One question for many blocks: whether the span below holds no hole at all.
            std::uint64_t from = start > DATA_SPAN ? (start - DATA_SPAN) / PAGE * PAGE : 0;
            if (file.nextHole(from) >= end) allDataFrom = from;
        }
        if (start < allDataFrom && !holdsData(file, start, end)) {
            auto top = dataEndBelow(file, start);
            if (!top) return std::nullopt;
            end = advised = *top;
            haveCarry = false;
            want = BLOCK_READ;
            continue;
        }
        // Bytes past the first block (which most often holds the name) that are not yet in
        // memory mean a cold cache: from then on the READ_AHEAD bytes below the block are asked
        // for ahead. Asking costs time too, so it is not done while everything is in memory.
        std::size_t count = static_cast<std::size_t>(end - start);
        std::size_t got = file.readCachedAt(start, bytes, count);
        if (got < count && want == BLOCK_READ) cold = true;
        if (cold) {
            // Large requests, as the system's own read-ahead makes: many small requests to the
            // disk cost more than a few large ones.
            std::uint64_t ahead = start > READ_AHEAD ? start - READ_AHEAD : 0;
            std::uint64_t from = std::min(advised, start);
            if (ahead < from && (from - ahead >= READ_AHEAD / 2 || ahead == 0)) {
                for (std::uint64_t top = from; top > ahead;) {
                    std::uint64_t low = top - ahead > ADVICE_PIECE ? top - ADVICE_PIECE : ahead;
                    file.willRead(low, top - low);
                    top = low;
                }
                advised = ahead;
            }
        }
        if (got < count) got += file.readAt(start + got, bytes + got, count - got);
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
