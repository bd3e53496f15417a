// The level-name search and the start-up scan against plain reads of the same files.
//
//   scan_bench [--benchmark_filter=...]   files are made once under $MAPJUMPER_BENCH_DIR
//                                         (default /tmp/mapjumper-bench) and kept there
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/run.h"
#include "catalogue/catalogue_file.h"
#include "platform/files.h"
#include "wad/level_name.h"
#include "wad/level_search.h"
#include "wad_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MIB = 1024 * 1024;

fs::path benchDirectory() {
    const char* dir = std::getenv("MAPJUMPER_BENCH_DIR");
    fs::path path = dir != nullptr ? dir : "/tmp/mapjumper-bench";
    fs::create_directories(path);
    return path;
}

// 512 MiB of random bytes with no 'M' in them, so no window matches.
const fs::path& bigFile() {
    static const fs::path path = [] {
        fs::path p = benchDirectory() / "NOMATCH.BIN";
        if (fs::exists(p) && fs::file_size(p) == 512 * MIB) return p;
        std::ofstream out(p, std::ios::binary);
        std::mt19937_64 random(1);
        std::vector<std::uint64_t> block(MIB / 8);
        for (int i = 0; i < 512; ++i) {
            for (auto& word : block) word = random();
            auto* bytes = reinterpret_cast<char*>(block.data());
            for (std::size_t k = 0; k < MIB; ++k) {
                if (bytes[k] == 'M') bytes[k] = 'N';
            }
            out.write(bytes, MIB);
        }
        return p;
    }();
    return path;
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

void BM_PlainSequentialRead512MiB(benchmark::State& state) {
    const fs::path& path = bigFile();
    std::vector<char> buffer(256 * 1024);
    for (auto _ : state) plainRead(path, buffer);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 512 * MIB));
}

void BM_FindLevelName512MiBNoMatch(benchmark::State& state) {
    const fs::path& path = bigFile();
    for (auto _ : state) {
        mj::InputFile file(path.string());
        benchmark::DoNotOptimize(mj::findLevelName(file));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 512 * MIB));
}

void BM_DetectLevelTag20MiBWad(benchmark::State& state) {
    fs::path dir = eightyAddons();
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    ProcIo before = readProcIo();
    for (auto _ : state) benchmark::DoNotOptimize(mj::detectLevelTag("ADDON0.WAD"));
    ProcIo after = readProcIo();
    fs::current_path(previous);
    double runs = static_cast<double>(state.iterations());
    state.counters["reads_per_search"] = static_cast<double>(after.syscr - before.syscr) / runs;
    state.counters["bytes_per_search"] = static_cast<double>(after.rchar - before.rchar) / runs;
}

void BM_StartUpScanEightyAddons(benchmark::State& state) {
    fs::path previous = fs::current_path();
    fs::current_path(eightyAddons());
    // The progress line goes to a screen whose terminal shows nothing.
    struct NullTerminal final : mj::Terminal {
        void show(const mj::ScreenGrid&) override {}
        mj::Key readKey(bool) override { return {}; }
        void suspend(const mj::ScreenGrid&, int, int) override {}
        void resume() override {}
        void pauseWhileSuspended(std::string_view) override {}
    } terminal;
    mj::Screen screen(terminal);
    for (auto _ : state) {
        mj::ProgramState program;
        program.catalogue = mj::loadCatalogue();
        mj::scanDirectory(program);
        mj::updateCatalogue(program, screen);
        benchmark::DoNotOptimize(program.catalogue);
    }
    fs::current_path(previous);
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

BENCHMARK(BM_PlainSequentialRead512MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FindLevelName512MiBNoMatch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DetectLevelTag20MiBWad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartUpScanEightyAddons)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLast64KiBOfEightyAddons)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
