#include "engine/ChunkedOverwrite.h"

#include "engine/WholeFile.h"

#include <algorithm>
#include <cstring>

namespace {

// The overwrite whose pump runs: only there can an end that cannot wait come.
ChunkedOverwrite* Interrupted = nullptr;

class PumpingOverwrite {
public:
    explicit PumpingOverwrite(ChunkedOverwrite* overwrite) : active_(overwrite != nullptr) {
        if (active_) {
            Interrupted = overwrite;
        }
    }
    ~PumpingOverwrite() {
        if (active_) {
            Interrupted = nullptr;
        }
    }
    PumpingOverwrite(const PumpingOverwrite&) = delete;
    PumpingOverwrite& operator=(const PumpingOverwrite&) = delete;

private:
    bool active_;
};

} // namespace

std::string_view ReplacedOriginal::Pending() {
    constexpr std::size_t Staging = 64 * WriteChunkSize;
    if (staged_.size() - sent_ >= WriteChunkSize) {
        direct_ = false;
        return std::string_view(staged_).substr(sent_);
    }
    staged_.erase(0, sent_);
    sent_ = 0;
    if (staged_.empty() && StretchEnd() - rest_ >= WriteChunkSize) {
        direct_ = true;
        return std::string_view(original_).substr(rest_, StretchEnd() - rest_);
    }
    while (staged_.size() < Staging && rest_ < original_.size()) {
        const std::size_t end = StretchEnd();
        const std::size_t take = std::min(end - rest_, Staging - staged_.size());
        staged_.append(original_, rest_, take);
        rest_ += take;
        if (rest_ == end && next_ < found_.size()) {
            staged_ += replacement_;
            rest_ += fragmentLength_;
            ++next_;
        }
    }
    direct_ = false;
    return staged_;
}

void ReplacedOriginal::Consume(std::size_t n) {
    if (direct_) {
        rest_ += n;
    } else {
        sent_ += n;
    }
}

void ChunkedOverwrite::Run(bool pump) {
    const PumpingOverwrite running(pump ? this : nullptr);
    for (std::string_view pending; !(pending = source_.Pending()).empty();) {
        if (watch_) {
            watch_(written_);
        }
        const std::size_t chunk = std::min(WriteChunkSize, pending.size());
        if (guardedLength_ && written_ + chunk > *guardedLength_) {
            CheckLengthWhileOverwriting(file_, *guardedLength_, written_);
        }
        std::memcpy(TransferBuffer, pending.data(), chunk);
        file_.Write(TransferBuffer, chunk);
        source_.Consume(chunk);
        written_ += chunk;
        if (pump) {
            RunMessagePump();
        }
    }
    if (watch_) {
        watch_(written_);
    }
}

bool ChunkedOverwrite::Complete() noexcept {
    watch_ = {}; // an end that cannot wait finishes the file whatever else wants it
    try {
        Run(false);
        file_.Truncate(newLength_);
        return true;
    } catch (...) {
        return false;
    }
}

bool CompleteInterruptedOverwrite() noexcept {
    ChunkedOverwrite* const overwrite = Interrupted;
    Interrupted = nullptr;
    return overwrite == nullptr || overwrite->Complete();
}
