#pragma once

#include "engine/WholeFile.h"

#include <cstdint>
#include <string>

// Rewriting found files so that each ends exactly old or exactly new, whatever happens: a
// crash, a power cut, a full disk, a signal, or another program at the same file.
//
// A pass rewrites its files in groups. AddToRewriteGroup opens, locks and reads each file and
// journals its original, until RewriteGroupFull; SealRewriteGroup makes the originals durable
// with one flush; then ReadGroupFile and OverwriteGroupFile for each file of the group, in
// order, through the handle that read it; EndRewriteGroup makes the new contents durable (one
// flush per file system) and drops the journal's records. After a failure, AbandonRewriteGroup.

// How many bytes of originals a group gathers before it is rewritten (64 MiB); smaller for
// tests that want several groups from a few small files.
void SetRewriteGroupLimit(std::uint64_t bytes);

// Forgets the files of the previous pass.
void BeginRewritePass();

// Opens the named file for reading and writing, takes its write lock, reads it and journals
// its original. A second name of a file already in the pass is only looked up.
void AddToRewriteGroup(const std::string& name);
// Whether the group holds enough bytes that more would cost more memory than a flush.
bool RewriteGroupFull();
int RewriteGroupSize();
const std::string& RewriteGroupName(int index);

// Makes the group's originals durable; only then is any of its files overwritten.
void SealRewriteGroup();

// Reads the index-th file of the group again, after checking that no other program changed it
// since it was first read. Returns false for a second name of a file the pass rewrites anyway:
// that one is not written again.
bool ReadGroupFile(int index, FileContent& content);

// Overwrites the index-th file of the group with content, after checking once more that it is
// the file that was read and that nobody changed it; original is what it held.
void OverwriteGroupFile(int index, const FileContent& content, const FileContent& original);

// Makes every file of the group durable, then drops the group's journal records.
void EndRewriteGroup();

// After a failure: makes what was overwritten durable and drops the records, except that of a
// file whose restore failed, which stays for the next start.
void AbandonRewriteGroup() noexcept;

// Whether files of an open group may be half-written or not yet durable.
bool RewriteInProgress();

// At a point between two files: when a request to end has arrived, finishes the group (what
// was overwritten made durable, the journal cleared) and ends the program with that signal.
void EndRewriteIfTerminationRequested();

// For an end that cannot wait (the display gone while a chunk's pump ran): completes the file
// being overwritten, makes the group durable and clears the journal. What cannot be completed
// stays in the journal for the next start.
void FinishRewriteNow() noexcept;
