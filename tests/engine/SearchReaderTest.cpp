// The read-ahead over real files: outcomes in order whatever finishes first, errors raised
// only when their file is reached, and workers that stop when the pass ends early.
#include "engine/SearchReader.h"

#include "engine/Matching.h"
#include "system/InOutError.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class SearchReadAheadTest : public testing::Test {
protected:
    testsupport::TempFolder folder_;
    std::vector<std::string> names_;
    std::vector<bool> holds_;

    // Large files first, so that the small ones after them are done long before.
    void WriteFiles(int count) {
        for (int i = 0; i < count; ++i) {
            const std::size_t size = i < 4 ? 3'000'000 : 100 + static_cast<std::size_t>(i);
            std::string content(size, 'x');
            if (i % 3 == 0)
                content.replace(size / 2, 3, "alt");
            if (i % 5 == 0)
                content.replace(size - 2, 2, "al"); // cut short: not an occurrence
            names_.push_back(folder_.Write("f" + std::to_string(i), content));
            holds_.push_back(FindFragment("alt", content) > 0);
        }
    }
};

TEST_F(SearchReadAheadTest, GivesTheOutcomesInTheOrderOfTheFiles) {
    WriteFiles(40);
    SearchReadAhead readAhead(names_, "alt");
    for (std::size_t i = 0; i < names_.size(); ++i)
        EXPECT_EQ(readAhead.Holds(i), holds_[i]) << names_[i];
}

TEST_F(SearchReadAheadTest, RaisesAFilesErrorOnlyWhenItIsReached) {
    WriteFiles(12);
    names_[6] = folder_ / "verschwunden";
    SearchReadAhead readAhead(names_, "alt");
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(readAhead.Holds(i), holds_[i]);
    try {
        readAhead.Holds(6);
        ADD_FAILURE() << "a missing file was read";
    } catch (const sys::InOutError& error) {
        EXPECT_EQ(error.Code(), 2);
    }
}

TEST_F(SearchReadAheadTest, StopsItsWorkersWhenEndedPartWay) {
    WriteFiles(40);
    for (int taken = 0; taken < 3; ++taken) {
        SearchReadAhead readAhead(names_, "alt");
        for (int i = 0; i < taken; ++i)
            EXPECT_EQ(readAhead.Holds(static_cast<std::size_t>(i)),
                      holds_[static_cast<std::size_t>(i)]);
    }
}

TEST_F(SearchReadAheadTest, AnEmptyFragmentFindsNothingButStillReadsEveryFile) {
    WriteFiles(5);
    names_[4] = folder_.Path(); // a directory cannot be opened for writing
    SearchReadAhead readAhead(names_, "");
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FALSE(readAhead.Holds(i));
    EXPECT_THROW(readAhead.Holds(4), sys::InOutError);
}

TEST(SearchReadAheadWorkers, AreCappedAndNeverMoreThanTheFiles) {
    EXPECT_EQ(SearchReadAhead::WorkerCount(1), 1u);
    EXPECT_GE(SearchReadAhead::WorkerCount(250), 1u);
    EXPECT_LE(SearchReadAhead::WorkerCount(250), 8u);
}

} // namespace
