#pragma once

#include <string>
#include <vector>

// What the replace needs from the window and what the window learns from it, on the window's
// thread. The writer's pump (SetMessagePump) runs between the calls, so what the user types
// meanwhile is what the next call sees.
class ReplaceSink {
public:
    struct Texts {
        std::string fragment;
        std::string replacement;
    };

    virtual ~ReplaceSink() = default;
    // The fragment and its replacement as they stand now; asked anew for every file, when it
    // is journaled and again right before it is written.
    virtual Texts CurrentTexts() = 0;
    // The named file has been read again and its overwrite starts now (for a second name of a
    // file the pass rewrites anyway, nothing is written).
    virtual void Rewriting(const std::string& name) = 0;
};

// Rewrites the named files, in their order, with every occurrence of the fragment replaced,
// through the program's rewrite group (engine/Rewrite.h), one group after another:
//  1. BeginPass once: a second name of a file already in this pass is only looked up.
//  2. Add names until the group is full or the names run out (R1: each file is opened, locked,
//     read and journaled once, before the seal).
//  3. Seal (J1: the records are on the disk before any file is overwritten).
//  4. For each file of the group: Prepare (R2: it is still as it was read), then the texts and
//     Rewriting from the sink, then Rewrite (R3).
//  5. End (R4: the group's records go only once every file it overwrote is on the disk); then
//     the next group from 2.
// A request to end is looked at before each Add and each Prepare and after each End, where no
// file is half-written. A file that cannot be added (read or journaled) ends the pass only
// after the files before it in its group are rewritten, as if each were rewritten on its own;
// any other failure abandons the group (made durable, or put back) and is raised with what
// that told.
void ReplaceInFiles(const std::vector<std::string>& names, ReplaceSink& sink);
