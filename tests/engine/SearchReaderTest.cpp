// The read-ahead over real files: outcomes in order whatever finishes first, errors raised
// only when their file is reached, and workers that stop when the pass ends early.
#include "engine/SearchReader.h"

#include "engine/Matching.h"
#include "system/InOutError.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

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
                                     const std::vector<off_t>& sizes) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        names.push_back(folder.Write("d" + std::to_string(i), "x"));
        EXPECT_EQ(::truncate(names.back().c_str(), sizes[i]), 0);
    }
    return names;
}

// The calling thread reads small files itself; the first large file, or the first file after
// many read, goes to the workers, as many as there are files left for them.
TEST(SearchReadAheadWorkers, StartOnlyOnceTheFilesProveLarge) {
    constexpr off_t small = 40 << 10;
    constexpr off_t large = 4 << 20;
    constexpr off_t medium = 900 << 10;
    constexpr std::size_t never = static_cast<std::size_t>(-1);
    struct Case {
        const char* what;
        std::vector<off_t> sizes;
        std::size_t startedAt; // the first file the workers read
        std::size_t workers;
    };
    const std::vector<Case> cases = {
        {"small files only", std::vector<off_t>(50, small), never, 0},
        {"a large file after small ones", {small, small, large, small, small}, 2, 3},
        {"a large file last", {small, small, large}, 2, 1},
        {"medium files, large in all", std::vector<off_t>(30, medium), 19, 3},
    };
    for (const Case& c : cases) {
        testsupport::TempFolder folder;
        const std::vector<std::string> names = SparseFiles(folder, c.sizes);
        SearchReadAhead readAhead(names, "x", 3);
        for (std::size_t i = 0; i < names.size(); ++i) {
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
