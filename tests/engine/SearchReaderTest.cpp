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
        EXPECT_EQ(error.Code(), 2);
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

TEST(SearchReadAheadWorkers, NoneForAFewSmallFilesAndAFewForLargeOnes) {
    testsupport::TempFolder folder;
    std::vector<std::string> small;
    for (int i = 0; i < 50; ++i) {
        small.push_back(folder.Write("klein" + std::to_string(i), std::string(40 << 10, 'x')));
    }
    EXPECT_EQ(SearchReadAhead::WorkerCount(small), 0u);
    std::vector<std::string> large;
    for (int i = 0; i < 20; ++i) {
        large.push_back(folder.Write("gross" + std::to_string(i), "x"));
        ASSERT_EQ(::truncate(large.back().c_str(), off_t{4} << 20), 0);
    }
    const std::size_t workers = SearchReadAhead::WorkerCount(large);
    EXPECT_GE(workers, 1u);
    EXPECT_LE(workers, 8u);
    large.resize(1);
    large[0] = folder.Write("einzeln", "x");
    ASSERT_EQ(::truncate(large[0].c_str(), off_t{1} << 30), 0);
    EXPECT_EQ(SearchReadAhead::WorkerCount(large), 1u);
}

} // namespace
