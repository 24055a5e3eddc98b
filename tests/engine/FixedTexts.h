#pragma once

#include "engine/ReplacePass.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The same fragment and replacement for every file, and the names of the files whose
// overwrite began, in order; onRewriting runs as each one begins.
class FixedTexts : public ReplaceSink {
public:
    FixedTexts(std::string fragment, std::string replacement,
               std::function<void(const std::string&)> onRewriting = {})
        : texts_{std::move(fragment), std::move(replacement)},
          onRewriting_(std::move(onRewriting)) {}

    Texts CurrentTexts() override { return texts_; }
    void Rewriting(const std::string& name) override {
        rewriting.push_back(name);
        if (onRewriting_) {
            onRewriting_(name);
        }
    }

    std::vector<std::string> rewriting;

private:
    Texts texts_;
    std::function<void(const std::string&)> onRewriting_;
};

} // namespace testsupport
