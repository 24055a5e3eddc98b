/*
 * Checks when a text scan leaves its cheap filter for another search. One table feeds a
 * VerifyBudget fixed amounts of spent and covered work and asks whether it is exhausted. The other
 * runs a TextScan over about a megabyte of text without a match, then reads the strategy the scan
 * ended in. Both are plain value tables, so a new edge needs a row and no new test code.
 */
#include "engine/TextScan.h"

#include "engine/FragmentMatcher.h"
#include "engine/VerifyBudget.h"

#include <bitset>
#include <gtest/gtest.h>
#include <string>

namespace {

struct BudgetRow {
    std::size_t spent;
    std::size_t covered;
    std::size_t passingNow;
    bool exhausted;
};

class VerifyBudgetTable : public testing::TestWithParam<BudgetRow> {};

TEST_P(VerifyBudgetTable, AllowsTwiceThePositionsPassedPlusTheStartAllowance) {
    VerifyBudget budget;
    budget.Spend(GetParam().spent);
    budget.Cover(GetParam().covered);
    EXPECT_EQ(budget.Exhausted(GetParam().passingNow), GetParam().exhausted);
}

constexpr std::size_t Allowance = VerifyBudget::StartAllowance;

// The limit itself is still allowed: with 100 positions covered, Allowance + 200 is within the
// budget and Allowance + 201 is not. The last row splits the same 100 into 50 covered and 50
// passing now and must end the same way.
INSTANTIATE_TEST_SUITE_P(Edges, VerifyBudgetTable,
                         testing::Values(BudgetRow{0, 0, 0, false},
                                         BudgetRow{Allowance, 0, 0, false},
                                         BudgetRow{Allowance + 1, 0, 0, true},
                                         BudgetRow{Allowance + 201, 100, 0, true},
                                         BudgetRow{Allowance + 200, 100, 0, false},
                                         // positions passed but not yet covered count as well
                                         BudgetRow{Allowance + 200, 0, 100, false},
                                         BudgetRow{Allowance + 201, 50, 50, true}));

std::bitset<256> Leads(unsigned char b) {
    std::bitset<256> set;
    set.set(b);
    return set;
}

struct StrategyRow {
    const char* name;
    std::string content;
    std::string fragment;
    bool doubleByte;
    TextScan::Strategy strategy;
};

void PrintTo(const StrategyRow& row, std::ostream* out) {
    *out << row.name;
}

// Appends whole groups of four, so the result may be up to three bytes longer than size; the sizes
// used here are multiples of four and come out exact.
std::string Periodic(std::size_t size) {
    std::string s;
    while (s.size() < size) {
        s += "aaab";
    }
    return s;
}

class StrategyTable : public testing::TestWithParam<StrategyRow> {};

// Candidates that agree long before they fail must end in a linear search, or the scan would
// be quadratic; rare ones keep the filter.
TEST_P(StrategyTable, LeavesTheFilterOnlyWhenVerifyingCostsTooMuch) {
    const StrategyRow& row = GetParam();
    // No row's content or fragment holds 0x81, so a double-byte row differs from its plain twin
    // only in whether the scan is given a set of lead bytes.
    const std::bitset<256> leads = Leads(0x81);
    const FragmentMatcher matcher(row.fragment);
    TextScan scan(matcher, row.doubleByte ? &leads : nullptr);
    const auto* text = reinterpret_cast<const unsigned char*>(row.content.data());
    // The fragment is absent from every row's content, so the strategy is read after a scan that
    // found nothing to stop at.
    EXPECT_EQ(scan.Find(text, 0, row.content.size()), TextScan::npos);
    EXPECT_EQ(scan.CurrentStrategy(), row.strategy);
}

// Candidates on every fourth byte, each agreeing for 80 bytes.
const std::string PeriodicFragment = Periodic(80) + "aaacaaab";

// The periodic text has no c, so its fragment never matches. In runOfOneByte nearly every position
// agrees for 300 bytes, but the text lacks the closing b, and the filter is expected to stay.
INSTANTIATE_TEST_SUITE_P(
    Inputs, StrategyTable,
    testing::Values(StrategyRow{"rare", std::string(1 << 20, 'x'), "Zauberlehrling", false,
                                TextScan::Strategy::Filter},
                    StrategyRow{"periodic", Periodic(1 << 20), PeriodicFragment, false,
                                TextScan::Strategy::Memmem},
                    StrategyRow{"periodicDoubleByte", Periodic(1 << 20), PeriodicFragment, true,
                                TextScan::Strategy::Borders},
                    StrategyRow{"runOfOneByte", std::string(1 << 20, 'a'),
                                std::string(300, 'a') + "b", false, TextScan::Strategy::Filter}),
    [](const testing::TestParamInfo<StrategyRow>& info) { return std::string(info.param.name); });

} // namespace
