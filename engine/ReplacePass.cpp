#include "engine/ReplacePass.h"

#include "engine/Prefetch.h"
#include "engine/Rewrite.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

namespace {

// Adds names from next on until the group is full. Returns the failure of a file that could
// not be added, next then naming it; the files before it stay in the group.
// held: for each file added, the bytes of its content that count against the read-ahead's
// budget until it is rewritten.
std::exception_ptr GatherGroup(GroupRewrite& group, const std::vector<std::string>& names,
                               std::size_t& next, ReplaceSink& sink, WholeFilePrefetch& prefetch,
                               std::vector<std::uint64_t>& held) {
    for (; next < names.size() && !group.Full(); ++next) {
        EndRewriteIfTerminationRequested();
        std::uint64_t counted = 0;
        try {
            std::unique_ptr<PrefetchedFile> ready = prefetch.Take(next);
            const ReplaceSink::Texts texts = sink.CurrentTexts();
            prefetch.SetTexts(texts.fragment, texts.replacement);
            if (ready != nullptr) {
                counted = ready->counted;
                group.Add(std::move(ready), texts.fragment, texts.replacement);
            } else {
                group.Add(names[next], texts.fragment, texts.replacement);
            }
        } catch (...) {
            prefetch.Release(counted);
            return std::current_exception();
        }
        held.push_back(counted);
    }
    return nullptr;
}

// Rewrites the files of the group gathered last, in their order.
void RewriteGroup(GroupRewrite& group, ReplaceSink& sink, WholeFilePrefetch& prefetch,
                  std::vector<std::uint64_t>& held) {
    group.Seal();
    for (int i = 0; i < group.Size(); ++i) {
        EndRewriteIfTerminationRequested();
        const std::string& name = group.Name(i);
        const bool write = group.Prepare(i);
        const ReplaceSink::Texts texts = sink.CurrentTexts();
        sink.Rewriting(name);
        if (write) {
            group.Rewrite(i, texts.fragment, texts.replacement);
        }
        prefetch.Release(std::exchange(held[static_cast<std::size_t>(i)], 0));
    }
    group.End();
    held.clear();
    // A request that arrived while the group's last file was written ends the program now that
    // the group is safe; no later file would notice it after the last group.
    EndRewriteIfTerminationRequested();
}

} // namespace

void ReplaceInFiles(const std::vector<std::string>& names, ReplaceSink& sink) {
    GroupRewrite& group = ProgramRewriteGroup();
    group.BeginPass();
    std::exception_ptr failure;
    const ReplaceSink::Texts texts = sink.CurrentTexts();
    // What the worker reads ahead counts against the group's limit with what the group holds.
    WholeFilePrefetch prefetch(names, group.StreamingFrom(), group.Limit(), texts.fragment,
                               texts.replacement);
    std::vector<std::uint64_t> held;
    try {
        for (std::size_t next = 0; next < names.size() && failure == nullptr;) {
            failure = GatherGroup(group, names, next, sink, prefetch, held);
            RewriteGroup(group, sink, prefetch, held);
        }
    } catch (...) {
        std::rethrow_exception(group.Abandon(std::current_exception()));
    }
    if (failure != nullptr) {
        std::rethrow_exception(failure);
    }
}
