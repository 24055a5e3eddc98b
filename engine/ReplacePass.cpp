#include "engine/ReplacePass.h"

#include "engine/Rewrite.h"

#include <cstddef>
#include <exception>

namespace {

// Adds names from next on until the group is full. Returns the failure of a file that could
// not be added, next then naming it; the files before it stay in the group.
std::exception_ptr GatherGroup(GroupRewrite& group, const std::vector<std::string>& names,
                               std::size_t& next, ReplaceSink& sink) {
    for (; next < names.size() && !group.Full(); ++next) {
        EndRewriteIfTerminationRequested();
        try {
            const ReplaceSink::Texts texts = sink.CurrentTexts();
            group.Add(names[next], texts.fragment, texts.replacement);
        } catch (...) {
            return std::current_exception();
        }
    }
    return nullptr;
}

// Rewrites the files of the group gathered last, in their order.
void RewriteGroup(GroupRewrite& group, ReplaceSink& sink) {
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
    }
    group.End();
    // A request that arrived while the group's last file was written ends the program now that
    // the group is safe; no later file would notice it after the last group.
    EndRewriteIfTerminationRequested();
}

} // namespace

void ReplaceInFiles(const std::vector<std::string>& names, ReplaceSink& sink) {
    GroupRewrite& group = ProgramRewriteGroup();
    group.BeginPass();
    std::exception_ptr failure;
    try {
        for (std::size_t next = 0; next < names.size() && failure == nullptr;) {
            failure = GatherGroup(group, names, next, sink);
            RewriteGroup(group, sink);
        }
    } catch (...) {
        std::rethrow_exception(group.Abandon(std::current_exception()));
    }
    if (failure != nullptr) {
        std::rethrow_exception(failure);
    }
}
