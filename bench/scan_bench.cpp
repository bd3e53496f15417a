// The level-name search and the start-up scan against plain reads of the same files.
//
//   scan_bench [--benchmark_filter=...]   files are made once under $MAPJUMPER_BENCH_DIR
//                                         (default /tmp/mapjumper-bench) and kept there
//
// The cold-cache cases drop the page cache when run as root, else only the file's own pages.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/run.h"
#include "catalogue/catalogue_file.h"
#include "files/input_file.h"
#include "wad/level_name.h"
#include "wad/level_search.h"
#include "wad/map_names.h"
#include "wad_builder.h"

namespace fs = std::filesystem;

namespace {

// The progress line goes to a screen whose terminal shows nothing.
struct NullTerminal final : mj::Terminal {
    void show(const mj::ScreenGrid&) override {}
    mj::Key readKey(bool) override { return {}; }
    void suspend(const mj::ScreenGrid&, int, int) override {}
    void resume() override {}
    void pauseWhileSuspended(std::string_view) override {}
};

constexpr std::size_t MIB = 1024 * 1024;

fs::path benchDirectory() {
    const char* dir = std::getenv("MAPJUMPER_BENCH_DIR");
    fs::path path = dir != nullptr ? dir : "/tmp/mapjumper-bench";
    fs::create_directories(path);
    return path;
}

constexpr int BIG_MIB = 1024;

// Fills `path` with `mebibytes` MiB (1 GiB unless told) made one MiB at a time by `fill` (given
// the MiB and its number), unless it is there already.
template <typename Fill>
fs::path bigFile(const char* name, Fill fill, int mebibytes = BIG_MIB) {
    fs::path p = benchDirectory() / name;
    if (fs::exists(p) && fs::file_size(p) == static_cast<std::uintmax_t>(mebibytes) * MIB) return p;
    std::ofstream out(p, std::ios::binary);
    std::vector<char> block(MIB);
    for (int i = 0; i < mebibytes; ++i) {
        fill(block, i);
        out.write(block.data(), MIB);
    }
    return p;
}

void randomBytes(std::vector<char>& block, std::mt19937_64& random) {
    for (std::size_t k = 0; k < block.size(); k += 8) {
        std::uint64_t word = random();
        std::memcpy(block.data() + k, &word, 8);
    }
}

// The three kinds of data without a level name. Random bytes without any 'M'.
const fs::path& noMFile() {
    static const fs::path path = bigFile("NOMATCH.BIN", [](std::vector<char>& block, int) {
        static std::mt19937_64 random(1);
        randomBytes(block, random);
        for (char& c : block) {
            if (c == 'M') c = 'N';
        }
    });
    return path;
}

// 8 MiB of random bytes without any 'M': a file small enough to be searched by one thread.
const fs::path& smallNoMFile() {
    static const fs::path path = bigFile(
        "NOMATCH8M.BIN",
        [](std::vector<char>& block, int) {
            static std::mt19937_64 random(3);
            randomBytes(block, random);
            for (char& c : block) {
                if (c == 'M') c = 'N';
            }
        },
        8);
    return path;
}

// Random bytes with 'M' at its natural rate, 1 byte in 256, as in compressed lump data; the
// 'M' of each window (an 'E' two bytes before it, also across MiB boundaries) becomes 'N'.
const fs::path& naturalMFile() {
    static const fs::path path = bigFile("NATURALM.BIN", [](std::vector<char>& block, int) {
        static std::mt19937_64 random(2);
        static char before[2] = {0, 0};  // the last two bytes of the previous MiB
        randomBytes(block, random);
        for (std::size_t k = 0; k < block.size(); ++k) {
            char e = k >= 2 ? block[k - 2] : before[k];
            if (block[k] == 'M' && e == 'E') block[k] = 'N';
        }
        before[0] = block[block.size() - 2];
        before[1] = block[block.size() - 1];
    });
    return path;
}

// "EMEM...": every byte 'E' or 'M', yet an 'E' is always followed two bytes on by an 'E'.
const fs::path& emFile() {
    static const fs::path path = bigFile("EMEM.BIN", [](std::vector<char>& block, int) {
        for (std::size_t k = 0; k < block.size(); ++k) block[k] = k % 2 ? 'M' : 'E';
    });
    return path;
}

// 15 TiB, nearly all hole: a WAD with one level at the start, then nothing on disk.
const fs::path& sparseFile() {
    static const fs::path path = [] {
        fs::path p = benchDirectory() / "SPARSE.WAD";
        std::string wad = wadbuild::levelWad({"E4M2"});
        std::ofstream(p, std::ios::binary)
            .write(wad.data(), static_cast<std::streamsize>(wad.size()));
        fs::resize_file(p, std::uint64_t{15} << 40);
        return p;
    }();
    return path;
}

// A directory of `count` empty add-ons (names alternately in lower and upper case) and a
// catalogue of 80 free records.
fs::path manyAddons(int count) {
    fs::path dir = benchDirectory() / ("many" + std::to_string(count));
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        std::string name = (i % 2 ? "add" : "ADD") + std::to_string(i) + (i % 2 ? ".wad" : ".WAD");
        if (!fs::exists(dir / name)) std::ofstream(dir / name, std::ios::binary);
    }
    std::ofstream catalogue(dir / "MAPJMP.DAT", std::ios::binary);
    for (int i = 0; i < 80; ++i) catalogue << mj::FREE_RECORD << "\r\n";
    return dir;
}

// A directory of 80 add-ons of 20 MiB each (sparse), each a WAD whose level stands in its
// directory at the end, and an empty catalogue.
const fs::path& eightyAddons() {
    static const fs::path path = [] {
        fs::path dir = benchDirectory() / "eighty";
        fs::create_directories(dir);
        std::string tail = wadbuild::levelWad({"E2M5"});
        for (int i = 0; i < 80; ++i) {
            fs::path file = dir / ("ADDON" + std::to_string(i) + ".WAD");
            if (fs::exists(file) && fs::file_size(file) == 20 * MIB) continue;
            std::ofstream out(file, std::ios::binary);
            out.seekp(static_cast<std::streamoff>(20 * MIB - tail.size()));
            out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
        }
        std::ofstream catalogue(dir / "MAPJMP.DAT", std::ios::binary);
        for (int i = 0; i < 80; ++i) catalogue << mj::FREE_RECORD << "\r\n";
        return dir;
    }();
    return path;
}

struct ProcIo {
    long long rchar = 0;
    long long syscr = 0;
};

ProcIo readProcIo() {
    std::ifstream in("/proc/self/io");
    ProcIo io;
    std::string key;
    long long value = 0;
    while (in >> key >> value) {
        if (key == "rchar:") io.rchar = value;
        if (key == "syscr:") io.syscr = value;
    }
    return io;
}

void plainRead(const fs::path& path, std::vector<char>& buffer) {
    int fd = ::open(path.c_str(), O_RDONLY);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

const fs::path& kindFile(int kind) {
    return kind == 0 ? noMFile() : kind == 1 ? naturalMFile() : emFile();
}

// Milliseconds since `start`.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Processor milliseconds of every thread of this process so far, user and system.
double processorMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall and processor milliseconds of a plain read and of the search of one file, summed over
// the turns of a benchmark.
struct Turns {
    double readMs = 0, readCpuMs = 0, searchMs = 0, searchCpuMs = 0;

    template <typename Work>
    static void add(double& wall, double& cpu, Work work) {
        double cpuStart = processorMilliseconds();
        auto start = std::chrono::steady_clock::now();
        work();
        wall += millisecondsSince(start);
        cpu += processorMilliseconds() - cpuStart;
    }
    void report(benchmark::State& state) const {
        auto average = [](double v) {
            return benchmark::Counter(v, benchmark::Counter::kAvgIterations);
        };
        state.counters["read_ms"] = average(readMs);
        state.counters["read_cpu_ms"] = average(readCpuMs);
        state.counters["search_ms"] = average(searchMs);
        state.counters["search_cpu_ms"] = average(searchCpuMs);
    }
};

// A plain read (256 KiB at a time) and the search of the same file without a level name, in
// turns, so that both meet the same machine load.
void readAndSearchInTurns(benchmark::State& state, const fs::path& path) {
    std::vector<char> buffer(256 * 1024);
    Turns turns;
    for (auto _ : state) {
        Turns::add(turns.readMs, turns.readCpuMs, [&] { plainRead(path, buffer); });
        Turns::add(turns.searchMs, turns.searchCpuMs, [&] {
            mj::InputFile file(path.string());
            if (mj::findLevelName(file)) state.SkipWithError("a level name in data without one");
        });
    }
    turns.report(state);
}

// 1 GiB, on as many threads as the search takes here. Argument: the kind of data (0 no 'M', 1
// 'M' at 1 in 256, 2 "EMEM...").
void BM_Warm1GiB(benchmark::State& state) {
    readAndSearchInTurns(state, kindFile(static_cast<int>(state.range(0))));
}

// 8 MiB without 'M', which one thread searches alone.
void BM_Warm8MiB(benchmark::State& state) {
    readAndSearchInTurns(state, smallNoMFile());
}

// Puts the file out of the page cache: all caches dropped when this process may (root), else
// the file's own pages through POSIX_FADV_DONTNEED. Returns whether the caches were dropped.
bool makeCold(const fs::path& path) {
    ::sync();
    bool dropped =
        static_cast<bool>(std::ofstream("/proc/sys/vm/drop_caches") << "3" << std::flush);
    int fd = ::open(path.c_str(), O_RDONLY);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return dropped;
}

// Cold cache, the 1 GiB without 'M': a plain read (as cat reads: 128 KiB at a time) and the
// search, in turns, so that both see the same disk. Counters: the milliseconds of each.
void BM_Cold1GiB(benchmark::State& state) {
    const fs::path& path = noMFile();
    std::vector<char> buffer(128 * 1024);
    bool dropped = true;
    double readMs = 0;
    double searchMs = 0;
    for (auto _ : state) {
        dropped = makeCold(path) && dropped;
        auto start = std::chrono::steady_clock::now();
        plainRead(path, buffer);
        readMs += millisecondsSince(start);
        dropped = makeCold(path) && dropped;
        start = std::chrono::steady_clock::now();
        mj::InputFile file(path.string());
        benchmark::DoNotOptimize(mj::findLevelName(file));
        searchMs += millisecondsSince(start);
    }
    state.counters["read_ms"] = benchmark::Counter(readMs, benchmark::Counter::kAvgIterations);
    state.counters["search_ms"] = benchmark::Counter(searchMs, benchmark::Counter::kAvgIterations);
    state.counters["caches_dropped"] = dropped ? 1 : 0;
}

void BM_FindLevelNameSparse15TiB(benchmark::State& state) {
    const fs::path& path = sparseFile();
    for (auto _ : state) {
        mj::InputFile file(path.string());
        if (!mj::findLevelName(file)) state.SkipWithError("the level name was not found");
    }
}

// What stands before the first key when the program starts in `dir`: the catalogue read, the
// listing and the catalogue update (with the level search of new add-ons), once an iteration.
void startUpIn(benchmark::State& state, const fs::path& dir) {
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    NullTerminal terminal;
    mj::Screen screen(terminal);
    for (auto _ : state) {
        mj::ProgramState program;
        program.catalogue = mj::loadCatalogue();
        mj::scanDirectory(program, mj::FolderListing::read());
        mj::updateCatalogue(program, screen);
        benchmark::DoNotOptimize(program.catalogue);
    }
    fs::current_path(previous);
}

void BM_ListAddons(benchmark::State& state) {
    startUpIn(state, manyAddons(static_cast<int>(state.range(0))));
}

void BM_DetectLevelTag20MiBWad(benchmark::State& state) {
    fs::path dir = eightyAddons();
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    ProcIo before = readProcIo();
    for (auto _ : state) {
        mj::Addon addon("ADDON0.WAD");
        benchmark::DoNotOptimize(mj::detectLevelTag(addon));
    }
    ProcIo after = readProcIo();
    fs::current_path(previous);
    double runs = static_cast<double>(state.iterations());
    state.counters["reads_per_search"] = static_cast<double>(after.syscr - before.syscr) / runs;
    state.counters["bytes_per_search"] = static_cast<double>(after.rchar - before.rchar) / runs;
}

void BM_StartUpScanEightyAddons(benchmark::State& state) {
    startUpIn(state, eightyAddons());
}

// The same start-up once every add-on has its record: each record's level is looked for in its
// file's lump directory rather than searched for.
void BM_StartUpEightyKnownAddons(benchmark::State& state) {
    fs::path dir = eightyAddons();
    {
        std::ofstream catalogue(dir / "MAPJMP.DAT", std::ios::binary);
        for (int i = 0; i < 80; ++i) {
            catalogue << mj::Record::forAddon("E2M5", "ADDON" + std::to_string(i)).line() << "\r\n";
        }
    }
    startUpIn(state, dir);
    std::ofstream catalogue(dir / "MAPJMP.DAT", std::ios::binary);
    for (int i = 0; i < 80; ++i) catalogue << mj::FREE_RECORD << "\r\n";
}

void BM_ReadLast64KiBOfEightyAddons(benchmark::State& state) {
    fs::path dir = eightyAddons();
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        for (int i = 0; i < 80; ++i) {
            fs::path file = dir / ("ADDON" + std::to_string(i) + ".WAD");
            int fd = ::open(file.c_str(), O_RDONLY);
            benchmark::DoNotOptimize(::pread(fd, buffer.data(), buffer.size(),
                                             static_cast<off_t>(20 * MIB - buffer.size())));
            ::close(fd);
        }
    }
}

// The map names of the largest lumps read for them: a UMAPINFO lump of 99 maps with every
// property (typical), and 4 MiB of UMAPINFO blocks or of continued BEX lines (worst: the most a
// lump may hold, in the slowest shape).
std::string umapinfoOfMaps(int maps) {
    std::string text;
    for (int map = 1; map <= maps; ++map) {
        std::string name = "MAP" + std::string(map < 10 ? "0" : "") + std::to_string(map % 100);
        text += "map " + name + "\n{\n  levelname = \"The \\\"level\\\" of " + name +
                "\"\n  label = clear\n  next = \"MAP02\"\n  music = \"D_RUNNIN\"\n"
                "  partime = 180\n  intertext = \"one\", \"two\", \"three\"\n"
                "  bossaction = Fatso, 23, 666 // the end\n}\n";
    }
    return text;
}

void BM_UmapinfoOf99Maps(benchmark::State& state) {
    const std::string text = umapinfoOfMaps(99);
    for (auto _ : state) benchmark::DoNotOptimize(mj::readUmapinfo(text, mj::Game::Doom2));
    state.counters["bytes"] = static_cast<double>(text.size());
    // Read whole, not given up at a fault: the maps it names.
    state.counters["maps"] = static_cast<double>(
        mj::readUmapinfo(text, mj::Game::Doom2).value_or(std::vector<mj::UmapinfoMap>{}).size());
}

void BM_UmapinfoOf4MiB(benchmark::State& state) {
    std::string text;
    const std::string block = umapinfoOfMaps(99);
    while (text.size() + block.size() <= mj::MOST_NAME_LUMP_BYTES) text += block;
    for (auto _ : state) benchmark::DoNotOptimize(mj::readUmapinfo(text, mj::Game::Doom2));
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["maps"] = static_cast<double>(
        mj::readUmapinfo(text, mj::Game::Doom2).value_or(std::vector<mj::UmapinfoMap>{}).size());
}

void BM_BexContinuedLinesOf4MiB(benchmark::State& state) {
    std::string text = "[STRINGS]\nHUSTR_1 = a\\\n";
    while (text.size() + 4 <= mj::MOST_NAME_LUMP_BYTES) text += " b\\\n";
    text += "end\n";
    for (auto _ : state) benchmark::DoNotOptimize(mj::BexLevelNames::read(text));
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["name_bytes"] = static_cast<double>(
        mj::BexLevelNames::read(text).nameOf(mj::Level::ofMap(1)).value_or("").size());
}

BENCHMARK(BM_UmapinfoOf99Maps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UmapinfoOf4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BexContinuedLinesOf4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Warm1GiB)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Warm8MiB)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Cold1GiB)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FindLevelNameSparse15TiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListAddons)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectLevelTag20MiBWad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartUpScanEightyAddons)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartUpEightyKnownAddons)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLast64KiBOfEightyAddons)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
