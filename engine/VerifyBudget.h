#pragma once

#include <cstddef>

// What verifying candidates has cost a scan, beside how far the scan has come. The vector
// filter is fast only while candidates are rare and fail early; once the bytes compared
// outgrow twice the positions passed (plus a start allowance), a linear search is cheaper.
class VerifyBudget {
public:
    // Counts bytes compared while verifying one candidate.
    void Spend(std::size_t bytesCompared) { spent_ += bytesCompared; }
    // Counts start positions the scan has passed for good.
    void Cover(std::size_t positions) { covered_ += positions; }
    // Whether verifying has cost too much, counting also positions passed but not yet covered.
    bool Exhausted(std::size_t passingNow = 0) const {
        return spent_ > 2 * (covered_ + passingNow) + StartAllowance;
    }

    static constexpr std::size_t StartAllowance = 4096;

private:
    std::size_t spent_ = 0;
    std::size_t covered_ = 0;
};
