// Whole-file reading and writing beside the plain system calls on the same files: a single
// read(2) of the whole file into a ready, page-aligned buffer, and 1,000-byte write(2) calls
// without a pump. The files live in a temporary folder under WANDELWERK_BENCH_DIR, or
// /var/tmp, so they sit on a disk rather than in memory; the folder is removed at the end.
#include "engine/WholeFile.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::int64_t MiB = 1024 * 1024;

std::string& BenchFolder() {
    static std::string folder;
    return folder;
}

std::string FileOfSize(std::int64_t size) {
    const std::string path = BenchFolder() + "/file-" + std::to_string(size);
    if (!std::filesystem::exists(path)) {
        FileContent content(static_cast<std::size_t>(size), '\0');
        for (std::size_t i = 0; i < content.size(); ++i) {
            content[i] = static_cast<char>("Wandelwerk text\n"[i % 16]);
        }
        WriteWholeFile(path, content);
    }
    return path;
}

void ReportThroughput(benchmark::State& state, std::int64_t bytes) {
    state.counters["GB/s"] = benchmark::Counter(static_cast<double>(bytes) *
                                                    static_cast<double>(state.iterations()) / 1e9,
                                                benchmark::Counter::kIsRate);
}

void BM_ReadWholeFile(benchmark::State& state) {
    const std::string path = FileOfSize(state.range(0));
    for (auto _ : state) {
        FileContent content;
        ReadWholeFile(path, content);
        benchmark::DoNotOptimize(content.data());
    }
    ReportThroughput(state, state.range(0));
}

void BM_SingleRead(benchmark::State& state) {
    const std::string path = FileOfSize(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(0));
    void* buffer =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::memset(buffer, 1, size);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0 || ::read(fd, buffer, size) != static_cast<ssize_t>(size)) {
            state.SkipWithError("read failed");
        }
        ::close(fd);
        benchmark::ClobberMemory();
    }
    ::munmap(buffer, size);
    ReportThroughput(state, state.range(0));
}

// The same single read into fresh memory that asks for huge pages, as the reader's content
// is: it shows how much of the gap is the cost of fresh pages rather than the block reads.
void BM_SingleReadFreshMemory(benchmark::State& state) {
    const std::string path = FileOfSize(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* buffer =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ::madvise(buffer, size, MADV_HUGEPAGE);
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0 || ::read(fd, buffer, size) != static_cast<ssize_t>(size)) {
            state.SkipWithError("read failed");
        }
        ::close(fd);
        benchmark::ClobberMemory();
        ::munmap(buffer, size);
    }
    ReportThroughput(state, state.range(0));
}

void BM_WriteWholeFile(benchmark::State& state) {
    const std::string path = FileOfSize(state.range(0));
    FileContent content;
    ReadWholeFile(path, content);
    for (auto _ : state) {
        WriteWholeFile(path, content);
    }
    ReportThroughput(state, state.range(0));
}

void BM_PlainChunkWrites(benchmark::State& state) {
    const std::string path = FileOfSize(state.range(0));
    FileContent content;
    ReadWholeFile(path, content);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDWR);
        for (std::size_t offset = 0; offset < content.size(); offset += WriteChunkSize) {
            const std::size_t chunk = std::min(WriteChunkSize, content.size() - offset);
            if (::write(fd, content.data() + offset, chunk) != static_cast<ssize_t>(chunk)) {
                state.SkipWithError("write failed");
                break;
            }
        }
        ::close(fd);
    }
    ReportThroughput(state, state.range(0));
}

BENCHMARK(BM_SingleRead)->Arg(4 * MiB)->Arg(256 * MiB)->UseRealTime();
BENCHMARK(BM_SingleReadFreshMemory)->Arg(4 * MiB)->Arg(256 * MiB)->UseRealTime();
BENCHMARK(BM_ReadWholeFile)->Arg(4 * MiB)->Arg(256 * MiB)->UseRealTime();
BENCHMARK(BM_PlainChunkWrites)->Arg(4 * MiB)->Arg(256 * MiB)->UseRealTime();
BENCHMARK(BM_WriteWholeFile)->Arg(4 * MiB)->Arg(256 * MiB)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const char* base = std::getenv("WANDELWERK_BENCH_DIR");
    std::string pattern = std::string(base != nullptr ? base : "/var/tmp") + "/wandelwerk-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return 1;
    }
    BenchFolder() = pattern;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(pattern);
    return 0;
}
