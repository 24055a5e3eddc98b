// The read-ahead over real files: outcomes in order whatever finishes first, errors raised
// only when their file is reached, and workers that stop when the pass ends early.
#include "engine/SearchReader.h"

#include "engine/Matching.h"
#include "system/FileSeam.h"
#include "system/InOutError.h"
#include "tests/support/Files.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace {

class SearchReadAheadTest : public testing::TestWithParam<std::size_t> {
protected:
    testsupport::TempFolder folder_;
    std::vector<std::string> names_;
    std::vector<bool> holds_;

    // Large files first, so that the small ones after them are done long before.
    void WriteFiles(int count) {
        for (int i = 0; i < count; ++i) {
            const std::size_t size = i < 4 ? 3'000'000 : 100 + static_cast<std::size_t>(i);
            std::string content(size, 'x');
            if (i % 3 == 0) {
                content.replace(size / 2, 3, "alt");
            }
            if (i % 5 == 0) {
                content.replace(size - 2, 2, "al"); // cut short: not an occurrence
            }
            names_.push_back(folder_.Write("f" + std::to_string(i), content));
            holds_.push_back(FindFragment("alt", content) > 0);
        }
    }
};

TEST_P(SearchReadAheadTest, GivesTheOutcomesInTheOrderOfTheFiles) {
    WriteFiles(40);
    SearchReadAhead readAhead(names_, "alt", GetParam());
    for (std::size_t i = 0; i < names_.size(); ++i) {
        EXPECT_EQ(readAhead.Holds(i), holds_[i]) << names_[i];
    }
}

// The workers record their reads in an active seam beside the calling thread; only the calling
// thread's calls are steps, so a pass has the same steps whichever thread read what.
TEST_P(SearchReadAheadTest, RecordsEveryReadInTheSeamAndStepsOnlyOnTheCallingThread) {
    WriteFiles(40);
    std::uint64_t total = 0;
    for (const std::string& name : names_) {
        total += std::filesystem::file_size(name);
    }
    std::vector<int> steps;
    for (int round = 0; round < 2; ++round) {
        sys::FileSeam seam;
        sys::ActiveFileSeam = &seam;
        {
            SearchReadAhead readAhead(names_, "alt", GetParam());
            for (std::size_t i = 0; i < names_.size(); ++i) {
                EXPECT_EQ(readAhead.Holds(i), holds_[i]) << names_[i];
            }
        }
        sys::ActiveFileSeam = nullptr;
        std::uint64_t read = 0;
        for (const std::string& call : seam.Calls()) {
            ASSERT_TRUE(call.starts_with("read ")) << call;
            read += std::stoull(call.substr(5));
        }
        EXPECT_EQ(read, total);
        steps.push_back(seam.steps);
    }
    EXPECT_EQ(steps[0], steps[1]);
}

TEST_P(SearchReadAheadTest, RaisesAFilesErrorOnlyWhenItIsReached) {
    WriteFiles(12);
    names_[6] = folder_ / "verschwunden";
    SearchReadAhead readAhead(names_, "alt", GetParam());
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(readAhead.Holds(i), holds_[i]);
    }
    try {
        readAhead.Holds(6);
        ADD_FAILURE() << "a missing file was read";
    } catch (const sys::InOutError& error) {
        EXPECT_EQ(error.Kind(), sys::InOutErrorKind::FileNotFound);
    }
}

TEST_P(SearchReadAheadTest, StopsItsWorkersWhenEndedPartWay) {
    WriteFiles(40);
    for (int taken = 0; taken < 3; ++taken) {
        SearchReadAhead readAhead(names_, "alt", GetParam());
        for (int i = 0; i < taken; ++i) {
            EXPECT_EQ(readAhead.Holds(static_cast<std::size_t>(i)),
                      holds_[static_cast<std::size_t>(i)]);
        }
    }
}

TEST_P(SearchReadAheadTest, AnEmptyFragmentFindsNothingButStillReadsEveryFile) {
    WriteFiles(5);
    names_[4] = folder_.Path(); // a directory cannot be opened for writing
    SearchReadAhead readAhead(names_, "", GetParam());
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FALSE(readAhead.Holds(i));
    }
    EXPECT_THROW(readAhead.Holds(4), sys::InOutError);
}

// No workers: each file is read on the calling thread when it is asked for.
INSTANTIATE_TEST_SUITE_P(Workers, SearchReadAheadTest, testing::Values(0, 1, 3, 8),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::to_string(info.param) + "Workers";
                         });

// Sparse files of the given sizes, all of them "x" followed by holes.
std::vector<std::string> SparseFiles(testsupport::TempFolder& folder,
                                     const std::vector<std::uintmax_t>& sizes) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        names.push_back(folder.Write("d" + std::to_string(i), "x"));
        std::filesystem::resize_file(names.back(), sizes[i]);
    }
    return names;
}

#ifndef _WIN32
// Whether the first page of the file is in the page cache. Asks through mincore, since a read
// that declines to wait still starts reading the file in.
bool InMemory(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    void* mapped = fd < 0 ? MAP_FAILED : ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    unsigned char resident = 1;
    const bool asked = mapped != MAP_FAILED && ::mincore(mapped, 4096, &resident) == 0;
    if (mapped != MAP_FAILED) {
        ::munmap(mapped, 4096);
    }
    ::close(fd);
    return !asked || (resident & 1) != 0;
}

// Puts the file's content back on the disk only, as after a restart; false where the file
// system keeps its files in memory.
bool MakeCold(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    const bool dropped =
        fd >= 0 && ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped && !InMemory(name);
}

// Whether a read that declines to wait declines on this file system when the content is on
// the disk only; some (overlays among them) read it in anyway, so nothing here looks cold.
bool DeclinesToWaitForTheDisk(testsupport::TempFolder& folder) {
    const std::string probe = folder.Write("probe", std::string(4096, 'p'));
    if (!MakeCold(probe)) {
        return false;
    }
    const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[64];
    struct iovec block {
        buffer, sizeof buffer
    };
    const bool declined = fd >= 0 && ::preadv2(fd, &block, 1, 0, RWF_NOWAIT) < 0 && errno == EAGAIN;
    ::close(fd);
    return declined;
}
#endif

// The calling thread reads small files itself; the first large file, the first file after
// many read, or the first file not in memory goes to the workers, as many as there are files
// left for them.
TEST(SearchReadAheadWorkers, StartOnlyOnceTheFilesProveLargeOrCold) {
    constexpr std::uintmax_t small = 40 << 10;
    constexpr std::uintmax_t large = 4 << 20;
    constexpr std::uintmax_t medium = 900 << 10;
    constexpr std::size_t never = static_cast<std::size_t>(-1);
    struct Case {
        const char* what;
        std::vector<std::uintmax_t> sizes;
        std::size_t startedAt; // the first file the workers read
        std::size_t workers;
        std::size_t cold = never; // the one file not in memory
    };
    const std::vector<Case> cases = {
        {"small files only", std::vector<std::uintmax_t>(50, small), never, 0},
        {"a large file after small ones", {small, small, large, small, small}, 2, 3},
        {"a large file last", {small, small, large}, 2, 1},
        {"medium files, large in all", std::vector<std::uintmax_t>(30, medium), 19, 3},
#ifndef _WIN32 // Windows cannot tell a file in memory from one on the disk.
        {"a cold small file after warm ones", std::vector<std::uintmax_t>(10, small), 4, 3, 4},
        {"the first file cold", {small, small, small, small}, 0, 3, 0},
#endif
    };
    for (const Case& c : cases) {
        testsupport::TempFolder folder;
        const std::vector<std::string> names = SparseFiles(folder, c.sizes);
#ifndef _WIN32
        if (c.cold != never && (!DeclinesToWaitForTheDisk(folder) || !MakeCold(names[c.cold]))) {
            GTEST_SKIP() << "the temporary folder's file system cannot tell a file in memory";
        }
#endif
        SearchReadAhead readAhead(names, "x", 3);
        for (std::size_t i = 0; i < names.size(); ++i) {
#ifndef _WIN32
            if (i == c.cold && InMemory(names[i])) {
                GTEST_SKIP() << "another program read the cold file back in";
            }
#endif
            EXPECT_TRUE(readAhead.Holds(i)) << c.what << ", file " << i;
            EXPECT_EQ(readAhead.WorkersStarted(), i < c.startedAt ? 0u : c.workers)
                << c.what << ", file " << i;
        }
    }
}

TEST(SearchReadAheadWorkers, AFewAtMostAndNeverMoreThanTheFiles) {
    EXPECT_EQ(SearchReadAhead::WorkerCount(0), 0u);
    EXPECT_EQ(SearchReadAhead::WorkerCount(1), 1u);
    EXPECT_GE(SearchReadAhead::WorkerCount(250), 1u);
    EXPECT_LE(SearchReadAhead::WorkerCount(250), 16u);
}

} // namespace
