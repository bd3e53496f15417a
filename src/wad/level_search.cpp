#include "wad/level_search.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "system/helper_threads.h"
#include "system/signals.h"
#include "system/system_error.h"
#include "wad/level.h"

namespace mj {
namespace {

constexpr std::size_t PAGE = 4096;
constexpr std::size_t BLOCK_READ = LevelSearchSizes{}.blockRead;
constexpr std::size_t WINDOW = LEVEL_TAG_WIDTH;
constexpr unsigned MOST_THREADS = 4;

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
struct VectorScan {
    [[gnu::always_inline]] static inline bool anyWindow(const char* bytes) {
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
};

#if defined(__x86_64__) && defined(__GNUC__)
#define MJ_AVX512 __attribute__((target("avx512f,avx512bw")))
#define MJ_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))
// The same test on vectors of 64 bytes, in three steps a vector rather than four: a lane of
// (start ^ 'E') | (two on ^ 'M') is zero just where a window starts, and the least of each lane
// over the block is kept, so the block holds a window when some lane's least is zero.
struct Avx512Scan {
    [[gnu::always_inline]] MJ_AVX512 static inline __m512i notWindows(const char* at) {
        const __m512i e = _mm512_set1_epi8(TAG_EPISODE_MARK);
        const __m512i m = _mm512_set1_epi8(TAG_MISSION_MARK);
        __m512i first = _mm512_xor_si512(_mm512_loadu_si512(at), e);
        // first | (third ^ m): the bits of the three-input table are a | (b ^ c).
        return _mm512_ternarylogic_epi32(first, _mm512_loadu_si512(at + 2), m, 0xF6);
    }
    [[gnu::always_inline]] MJ_AVX512 static inline bool anyWindow(const char* bytes) {
        constexpr std::size_t STEP = 4 * 64;
        static_assert(SCAN_BLOCK % STEP == 0);
        __m512i a = _mm512_set1_epi8(-1), b = a, c = a, d = a;
        for (const char* at = bytes; at != bytes + SCAN_BLOCK; at += STEP) {
            a = _mm512_min_epu8(a, notWindows(at));
            b = _mm512_min_epu8(b, notWindows(at + 64));
            c = _mm512_min_epu8(c, notWindows(at + 2 * 64));
            d = _mm512_min_epu8(d, notWindows(at + 3 * 64));
        }
        __m512i least = _mm512_min_epu8(_mm512_min_epu8(a, b), _mm512_min_epu8(c, d));
        return _mm512_cmpeq_epi8_mask(least, _mm512_setzero_si512()) != 0;
    }
};

// The same test where a byte permutation of two vectors takes one step (AVX-512 VBMI): each
// vector is loaded once and the vector two bytes on is taken from it and the one after it,
// rather than loaded again across a cache line boundary. The bytes of a block just read are
// in the processor's second-level cache, and the loads are what the test waits for.
struct Avx512VbmiScan {
    static constexpr std::size_t VECTORS = SCAN_BLOCK / 64;
    static_assert(SCAN_BLOCK % 256 == 0);

    // Bytes 2 to 65 of `low` followed by `high`.
    [[gnu::always_inline]] MJ_AVX512_VBMI static inline __m512i twoOn(__m512i low, __m512i high) {
        const __m512i two = _mm512_set1_epi8(2);
        const __m512i lanes = _mm512_set_epi64(
            0x3f3e3d3c3b3a3938, 0x3736353433323130, 0x2f2e2d2c2b2a2928, 0x2726252423222120,
            0x1f1e1d1c1b1a1918, 0x1716151413121110, 0x0f0e0d0c0b0a0908, 0x0706050403020100);
        return _mm512_permutex2var_epi8(low, _mm512_add_epi8(lanes, two), high);
    }
    [[gnu::always_inline]] MJ_AVX512_VBMI static inline __m512i notWindows(__m512i start,
                                                                           __m512i next) {
        const __m512i e = _mm512_set1_epi8(TAG_EPISODE_MARK);
        const __m512i m = _mm512_set1_epi8(TAG_MISSION_MARK);
        return _mm512_ternarylogic_epi32(_mm512_xor_si512(start, e), twoOn(start, next), m, 0xF6);
    }
    // Whether the block of window starts at `bytes` holds a window, given `vector`, its first
    // 64 bytes; sets `vector` to the 64 bytes after the block, of which only the first 2 are
    // read when the block is the `last` (a masked load reads nothing of the lanes it leaves out).
    [[gnu::always_inline]] MJ_AVX512_VBMI static inline bool anyWindow(const char* bytes,
                                                                       __m512i& vector, bool last) {
        __m512i a = _mm512_set1_epi8(-1), b = a, c = a, d = a;
#pragma GCC unroll 16
        for (std::size_t k = 0; k < VECTORS; k += 4) {
            const char* at = bytes + 64 * k;
            __m512i second = _mm512_loadu_si512(at + 64);
            __m512i third = _mm512_loadu_si512(at + 128);
            __m512i fourth = _mm512_loadu_si512(at + 192);
            __m512i next = k + 4 < VECTORS
                               ? _mm512_loadu_si512(at + 256)
                               : _mm512_maskz_loadu_epi8(last ? 0x3 : ~__mmask64{0}, at + 256);
            a = _mm512_min_epu8(a, notWindows(vector, second));
            b = _mm512_min_epu8(b, notWindows(second, third));
            c = _mm512_min_epu8(c, notWindows(third, fourth));
            d = _mm512_min_epu8(d, notWindows(fourth, next));
            vector = next;
        }
        __m512i least = _mm512_min_epu8(_mm512_min_epu8(a, b), _mm512_min_epu8(c, d));
        return _mm512_cmpeq_epi8_mask(least, _mm512_setzero_si512()) != 0;
    }
};
#endif

// The highest window start in [low, high), one start at a time.
[[gnu::always_inline]] inline std::optional<std::size_t> lastWindowBetween(const char* bytes,
                                                                           std::size_t low,
                                                                           std::size_t high) {
    for (std::size_t o = high; o-- > low;) {
        if (isLevelName({bytes + o, LEVEL_TAG_WIDTH})) return o;
    }
    return std::nullopt;
}

// The highest offset o with o + 3 < size, bytes[o] == 'E' and bytes[o + 2] == 'M'. The starts
// are divided into blocks of SCAN_BLOCK from the top down; blocks without a window are passed
// over whole, and only the highest block that holds one is looked at start by start, so the
// search costs little more than reading the bytes, on any data. The blocks are tested from the
// lowest up, as the processor brings memory in ahead of a walk upwards better than downwards;
// the bytes tested are the same either way.
template <typename Scan>
[[gnu::always_inline]] inline std::optional<std::size_t> lastWindowWith(const char* bytes,
                                                                        std::size_t size) {
    if (size < WINDOW) return std::nullopt;
    const std::size_t limit = size - (WINDOW - 1);  // window starts lie below this
    const std::size_t whole = limit % SCAN_BLOCK;   // starts [whole, limit) fill whole blocks
    const char* highest = nullptr;                  // the highest block that holds a window
    // Block starts [start, start + SCAN_BLOCK) read bytes up to start + SCAN_BLOCK + 2 < size.
    for (const char* start = bytes + whole; start != bytes + limit; start += SCAN_BLOCK) {
        if (Scan::anyWindow(start)) highest = start;
    }
    if (highest != nullptr) {
        const auto at = static_cast<std::size_t>(highest - bytes);
        return lastWindowBetween(bytes, at, at + SCAN_BLOCK);
    }
    return lastWindowBetween(bytes, 0, whole);
}

std::optional<std::size_t> lastWindowPlain(const char* bytes, std::size_t size) {
    return lastWindowWith<VectorScan<Bytes16>>(bytes, size);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) std::optional<std::size_t> lastWindowAvx2(const char* bytes,
                                                                          std::size_t size) {
    return lastWindowWith<VectorScan<Bytes32>>(bytes, size);
}

// lastWindowWith written out, as a function for other processors cannot take this one's steps
// in.
MJ_AVX512 std::optional<std::size_t> lastWindowAvx512(const char* bytes, std::size_t size) {
    if (size < WINDOW) return std::nullopt;
    const std::size_t limit = size - (WINDOW - 1);
    const std::size_t whole = limit % SCAN_BLOCK;
    const char* highest = nullptr;
    for (const char* start = bytes + whole; start != bytes + limit; start += SCAN_BLOCK) {
        if (Avx512Scan::anyWindow(start)) highest = start;
    }
    if (highest != nullptr) {
        const auto at = static_cast<std::size_t>(highest - bytes);
        return lastWindowBetween(bytes, at, at + SCAN_BLOCK);
    }
    return lastWindowBetween(bytes, 0, whole);
}

// The same with Avx512VbmiScan, the vector that follows a block being the first of the next.
MJ_AVX512_VBMI std::optional<std::size_t> lastWindowAvx512Vbmi(const char* bytes,
                                                               std::size_t size) {
    if (size < WINDOW) return std::nullopt;
    const std::size_t limit = size - (WINDOW - 1);
    const std::size_t whole = limit % SCAN_BLOCK;
    const char* const end = bytes + limit;
    const char* highest = nullptr;
    if (whole != limit) {
        __m512i vector = _mm512_loadu_si512(bytes + whole);
        for (const char* start = bytes + whole; start != end; start += SCAN_BLOCK) {
            if (Avx512VbmiScan::anyWindow(start, vector, start + SCAN_BLOCK == end)) {
                highest = start;
            }
        }
    }
    if (highest != nullptr) {
        const auto at = static_cast<std::size_t>(highest - bytes);
        return lastWindowBetween(bytes, at, at + SCAN_BLOCK);
    }
    return lastWindowBetween(bytes, 0, whole);
}

bool hasAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

// AVX-512 VBMI brings the byte permutation Avx512VbmiScan takes; a processor with AVX-512 but
// without it takes the second load (its permutations of words take several steps).
bool hasAvx512Vbmi() {
    return hasAvx512() && __builtin_cpu_supports("avx512vbmi");
}

using WindowSearch = std::optional<std::size_t> (*)(const char*, std::size_t);

// The widest form this processor runs.
WindowSearch widestWindowSearch() {
    if (hasAvx512Vbmi()) return lastWindowAvx512Vbmi;
    if (hasAvx512()) return lastWindowAvx512;
    return __builtin_cpu_supports("avx2") ? lastWindowAvx2 : lastWindowPlain;
}

std::optional<std::size_t> lastWindow(const char* bytes, std::size_t size) {
    static const WindowSearch widest = widestWindowSearch();
    return widest(bytes, size);
}
#else
std::optional<std::size_t> lastWindow(const char* bytes, std::size_t size) {
    return lastWindowPlain(bytes, size);
}
#endif

}  // namespace

std::optional<std::size_t> lastLevelWindow(std::string_view bytes) {
    return lastWindow(bytes.data(), bytes.size());
}

std::vector<LevelWindowSearch> levelWindowSearches() {
    std::vector<LevelWindowSearch> searches{
        [](std::string_view bytes) { return lastWindowPlain(bytes.data(), bytes.size()); }};
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2")) {
        searches.push_back(
            [](std::string_view bytes) { return lastWindowAvx2(bytes.data(), bytes.size()); });
    }
    if (hasAvx512()) {
        searches.push_back(
            [](std::string_view bytes) { return lastWindowAvx512(bytes.data(), bytes.size()); });
    }
    if (hasAvx512Vbmi()) {
        searches.push_back([](std::string_view bytes) {
            return lastWindowAvx512Vbmi(bytes.data(), bytes.size());
        });
    }
#endif
    return searches;
}

namespace {

// Bytes below a block asked at once whether they hold a hole, so that a file without holes
// costs one such question per span rather than one per block.
constexpr std::uint64_t DATA_SPAN = 64 * BLOCK_READ;

std::uint64_t alignDown(std::uint64_t offset, std::uint64_t unit) {
    return offset / unit * unit;
}

// Whether bytes [start, end) hold any data, rather than only a hole.
bool holdsData(const ReadableFile& file, std::uint64_t start, std::uint64_t end) {
    auto data = file.nextData(start);
    return data && *data < end;
}

// Below `limit`, where [limit, ...) holds no data up to the part already searched: the page
// boundary just above the highest data in [floor, limit) (or a little below `floor`), or
// nothing when there is none. Steps down in doubling strides until data is met, then halves
// the stride in which it lies down to a page, so a hole of any size costs some
// 2 log2(size / page) seeks.
std::optional<std::uint64_t> dataEndBelow(const ReadableFile& file, std::uint64_t limit,
                                          std::uint64_t floor) {
    const std::uint64_t base = alignDown(floor, PAGE);
    std::uint64_t high = limit;  // no data in [high, limit)
    std::uint64_t low = base;    // data in [low, high) once found
    for (std::uint64_t stride = BLOCK_READ;; stride *= 2) {
        std::uint64_t probe = high > base + stride ? alignDown(high - stride, PAGE) : base;
        if (holdsData(file, probe, high)) {
            low = probe;
            break;
        }
        if (probe == base) return std::nullopt;
        high = probe;
    }
    while (high - low > PAGE) {
        std::uint64_t middle = low + alignDown((high - low) / 2, PAGE);
        if (holdsData(file, middle, high)) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return high;
}

struct FreeBuffer {
    std::unique_ptr<char, FreeDeleter> bytes;
    std::size_t size = 0;
};

// What one block and the 3 bytes carried from the block above it need.
std::size_t bufferSize(const LevelSearchSizes& sizes) {
    return std::max(sizes.firstRead, sizes.blockRead) + sizes.align + PAGE;
}

// The calling thread's buffer, kept from one search to the next: allocating it each time costs
// more than a small search.
char* threadBuffer(std::size_t size) {
    thread_local FreeBuffer buffer;
    if (buffer.size < size) {
        buffer.bytes = pageAlignedBuffer(size);
        buffer.size = size;
    }
    return buffer.bytes.get();
}

// The highest window that starts in bytes [start, end) and lies wholly below `end` or in the
// `carried` bytes of `carry` that follow it, read forwards into `bytes` in blocks of
// sizes.blockRead. Sets `carry` to the first bytes of [start, end). When the file has shrunk
// meanwhile, what there is is searched; a read error is thrown as reading backwards would meet
// it. `stop` is asked before each block; when it says so, the
// search ends with nothing.
template <typename Stop>
std::optional<std::uint64_t> searchForwards(const ReadableFile& file, std::uint64_t start,
                                            std::uint64_t end, char (&carry)[WINDOW - 1],
                                            std::size_t& carried, const LevelSearchSizes& sizes,
                                            char* bytes, const Stop& stop) {
    char above[WINDOW - 1];
    const std::size_t aboveCount = carried;
    std::memcpy(above, carry, aboveCount);
    carried = 0;
    std::optional<std::uint64_t> highest;
    std::exception_ptr error;  // the read error met highest up so far
    for (std::uint64_t from = start; from < end;) {
        if (stop()) return std::nullopt;
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizes.blockRead, end - from));
        // The block's window starts read the 3 bytes after it: from the file below `end`, from
        // `above` past it.
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(count + (WINDOW - 1), end - from));
        std::size_t got = 0;
        try {
            got = file.readAt(from, bytes, want);
        } catch (const SystemError&) {
            // Reading backwards would meet this error before any window below it: those found
            // so far are forgotten, and it is thrown unless a window above it is found.
            error = std::current_exception();
            highest.reset();
            if (from == start) carried = 0;
            from += count;
            continue;
        }
        const bool whole = got == want;
        if (whole && from + want == end) {
            std::memcpy(bytes + got, above, aboveCount);
            got += aboveCount;
        }
        if (from == start) {
            carried = std::min(got, sizeof carry);
            std::memcpy(carry, bytes, carried);
        }
        if (auto at = lastWindow(bytes, got))
            highest = std::max(highest, std::optional(from + *at));
        if (!whole) break;  // the file shrank while being read: nothing more is there
        from += count;
    }
    if (!highest && error) std::rethrow_exception(error);
    return highest;
}

// The highest window that lies wholly in bytes [low, top), read backwards from `top` into
// `bytes` (bufferSize long): a first block of about `firstWant` bytes, then blocks of
// sizes.blockRead. `stop` is asked before each block; when it says so, the search ends with
// nothing.
template <typename Stop>
std::optional<std::uint64_t> searchBackwards(const ReadableFile& file, SearchRange range,
                                             std::size_t firstWant, const LevelSearchSizes& sizes,
                                             char* bytes, const Stop& stop) {
    // Each block holds bytes [start, end) and, after them, the first 3 bytes of the block
    // above it, so that windows across the boundary are seen.
    const std::uint64_t low = range.low;
    std::uint64_t end = range.top;
    std::size_t want = firstWant;
    // The small first block at the end of the file, where the name most often is, is just
    // read: asking about holes and the cache would cost more than reading it.
    bool small = firstWant != sizes.blockRead;
    // Bytes past the first block that are not yet in memory (or a system that cannot tell)
    // mean a cold cache: from then on the bytes below are read in pieces from the highest down,
    // each piece forwards, so that the system's read-ahead reads the disk in large requests
    // ahead of the search, as for a plain read. (Read backwards, the disk gets small requests
    // one at a time; asking for the bytes ahead with POSIX_FADV_WILLNEED costs the asker nearly
    // as much as reading them.) The first piece is sizes.coldPiece, as the name may be near;
    // each next one is twice as large, up to sizes.mostColdPiece.
    bool cold = false;
    // Bytes [allDataFrom, end) are known to hold no hole.
    std::uint64_t allDataFrom = file.mayHoldHoles() ? end : low;
    char carry[WINDOW - 1];
    std::size_t carried = 0;  // bytes of `carry` that hold the start of the block above
    while (end > low) {
        if (stop()) return std::nullopt;
        std::uint64_t start =
            end - low > want ? std::max(low, alignDown(end - want, sizes.align)) : low;
        // A hole reads as zeros, which hold no window: go down to the data below it. Nor does
        // a window cross into a hole, so no bytes are carried over.
        if (!small && start < allDataFrom) {
            // One question for many blocks: whether the span below holds no hole at all.
            std::uint64_t from =
                start - low > DATA_SPAN ? std::max(low, alignDown(start - DATA_SPAN, PAGE)) : low;
            if (file.nextHole(from) >= end) allDataFrom = from;
        }
        if (!small && start < allDataFrom && !holdsData(file, start, end)) {
            auto top = dataEndBelow(file, start, low);
            if (!top || *top <= low) return std::nullopt;
            end = *top;
            carried = 0;
            continue;
        }
        if (cold) {
            if (auto at = searchForwards(file, start, end, carry, carried, sizes, bytes, stop)) {
                return at;
            }
            end = start;
            want = std::min(2 * want, std::max(sizes.mostColdPiece, sizes.coldPiece));
            continue;
        }
        std::size_t count = static_cast<std::size_t>(end - start);
        std::size_t got = small ? 0 : file.readCachedAt(start, bytes, count);
        if (got < count && !small && sizes.coldPiece != 0) cold = true;
        if (got < count) got += file.readAt(start + got, bytes + got, count - got);
        if (got < count) {  // the file shrank while being read: search what is there
            carried = 0;
            count = got;
        }
        std::memcpy(bytes + count, carry, carried);
        std::size_t total = count + carried;
        if (auto at = lastWindow(bytes, total)) return start + *at;
        // A block may be shorter than the carry (a small first block): what is carried then
        // still starts at the next block's end, as it is taken from the bytes just searched.
        carried = std::min(total, sizeof carry);
        std::memcpy(carry, bytes, carried);
        end = start;
        small = false;
        want = cold ? sizes.coldPiece : sizes.blockRead;
    }
    return std::nullopt;
}

// The processors this process may run on.
unsigned usableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1U, std::thread::hardware_concurrency());
}

// The ranges searched at once by `threads` threads (the calling one and the process's kept
// helper threads), each range backwards. Every thread takes the highest range not yet taken,
// searches it with its own buffer, and takes the next, so that a thread the machine holds back
// leaves its share to the others. A range is not taken, or stops early, once a range above it has
// its answer (a match, or a read error that reading backwards would meet first); the answer is that
// of the highest range that has one. SIGHUP or SIGTERM stop every thread, and only the calling one
// acts on them.
std::optional<std::uint64_t> searchInRanges(const ReadableFile& file,
                                            const std::vector<SearchRange>& ranges,
                                            unsigned threads, const LevelSearchSizes& sizes) {
    struct Outcome {
        std::optional<std::uint64_t> at;
        std::exception_ptr error;
    };
    std::vector<Outcome> outcomes(ranges.size());
    // 1 + the highest range that has its answer; 0 while none has.
    std::atomic<std::size_t> answered{0};
    auto answer = [&](std::size_t index) {
        std::size_t seen = answered.load();
        while (seen < index + 1 && !answered.compare_exchange_weak(seen, index + 1)) {
        }
    };
    // The ranges not yet taken are those below this.
    std::atomic<std::size_t> untaken{ranges.size()};
    // Searches ranges into `bytes` until none is left that could hold the answer.
    auto searchSome = [&](char* bytes, const auto& stop) {
        for (;;) {
            std::size_t above = untaken.load();
            do {
                if (above == 0 || answered.load() > above) return;
            } while (!untaken.compare_exchange_weak(above, above - 1));
            const std::size_t index = above - 1;
            try {
                outcomes[index].at =
                    searchBackwards(file, ranges[index], sizes.blockRead, sizes, bytes,
                                    [&] { return stop() || answered.load() > index + 1; });
                if (outcomes[index].at) answer(index);
            } catch (...) {
                outcomes[index].error = std::current_exception();
                answer(index);
            }
        }
    };
    const std::size_t size = bufferSize(sizes);
    // Set when the calling thread leaves with an exception (an ending signal), so that the
    // helpers stop too.
    std::atomic<bool> left{false};
    const std::function<void()> help = [&] {
        char* own = nullptr;
        try {
            own = threadBuffer(size);
        } catch (const std::bad_alloc&) {
            return;  // the other threads search the ranges
        }
        searchSome(own, [&] { return left.load() || endSignal() != 0; });
    };
    const std::function<void()> search = [&] {
        try {
            searchSome(threadBuffer(size), [] {
                endIfSignalled();
                return false;
            });
        } catch (...) {
            left = true;
            throw;
        }
    };
    HelperThreads::shared().run(threads - 1, help, search);
    endIfSignalled();
    for (std::size_t index = ranges.size(); index-- > 0;) {
        if (outcomes[index].error) std::rethrow_exception(outcomes[index].error);
        if (outcomes[index].at) return outcomes[index].at;
    }
    return std::nullopt;
}

}  // namespace

std::vector<SearchRange> searchRanges(std::uint64_t top, unsigned count, std::size_t align) {
    std::vector<std::uint64_t> lows;
    for (unsigned index = 0; index < count; ++index) {
        std::uint64_t low = alignDown(top / count * index, align);
        if (lows.empty() || low > lows.back()) lows.push_back(low);
    }
    std::vector<SearchRange> ranges;
    for (std::size_t index = 0; index < lows.size(); ++index) {
        std::uint64_t next = index + 1 < lows.size() ? lows[index + 1] + (WINDOW - 1) : top;
        ranges.push_back({lows[index], std::min(next, top)});
    }
    return ranges;
}

std::optional<std::uint64_t> findLevelName(const ReadableFile& file) {
    return findLevelName(file, LevelSearchSizes{});
}

std::optional<std::uint64_t> findLevelName(const ReadableFile& file,
                                           const LevelSearchSizes& sizes) {
    std::uint64_t length = file.size();
    if (length < WINDOW + 1) return std::nullopt;
    const std::uint64_t end = length - 1;  // the last byte belongs to no window
    // Window starts from `divided` down are left to the ranges. (On one processor they are
    // searched alone in the same order; the processors are counted only when the last bytes
    // hold no name, as most add-ons' do.)
    std::uint64_t divided = 0;
    if (sizes.threads != 1 && end - std::min(end, sizes.aloneBytes) > sizes.divideFrom) {
        divided = alignDown(end - sizes.aloneBytes, sizes.align);
    }
    auto here = [] {
        endIfSignalled();  // a search of a large file is no reason to make an ending wait
        return false;
    };
    char* bytes = threadBuffer(bufferSize(sizes));
    if (auto at = searchBackwards(file, {divided, end}, sizes.firstRead, sizes, bytes, here)) {
        return at;
    }
    if (divided == 0) return std::nullopt;
    // The windows that start below `divided` lie in bytes [0, divided + 3), below `end`. A hole at
    // their top is passed over before they are divided, so that ranges go to data.
    std::uint64_t top = std::min(end, divided + (WINDOW - 1));
    if (file.mayHoldHoles() && !holdsData(file, alignDown(divided, PAGE), top)) {
        auto dataEnd = dataEndBelow(file, alignDown(divided, PAGE), 0);
        if (!dataEnd) return std::nullopt;
        top = *dataEnd;
    }
    const unsigned count =
        sizes.threads != 0 ? sizes.threads : std::min(MOST_THREADS, usableProcessors());
    std::vector<SearchRange> ranges;
    if (count > 1)
        ranges = searchRanges(top, count * std::max(1U, sizes.rangesPerThread), sizes.align);
    if (top <= sizes.divideFrom || ranges.size() < 2) {
        return searchBackwards(file, {0, top}, sizes.blockRead, sizes, bytes, here);
    }
    return searchInRanges(file, ranges, count, sizes);
}

}  // namespace mj
