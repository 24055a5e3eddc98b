#pragma once

#include "toolkit/Object.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

enum TOpenOption {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofAllowMultiSelect,
    ofFileMustExist,
    ofEnableSizing
};
using TOpenOptions = std::set<TOpenOption>;

// The file-open dialog: Qt's own (not the desktop's) dialog, with patterns that match as
// on Windows: "*.htm" also lists .html, "*.*" also names without a dot, any letter case.
class TOpenDialog : public TObject {
public:
    using ScriptedAnswer =
        std::function<std::optional<std::vector<std::string>>(const TOpenDialog&)>;

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }
    const TOpenOptions& Options() const { return options_; }
    void SetOptions(const TOpenOptions& options) { options_ = options; }
    // "description|pattern|description|pattern|..."; several patterns are split by ";".
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& filter) { filter_ = filter; }
    // 1-based.
    int FilterIndex() const { return filterIndex_; }
    void SetFilterIndex(int index) { filterIndex_ = index; }
    // The first file of the latest confirmed choice; the next showing opens there.
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& name) { fileName_ = name; }

    // Modal. Empties Files() first; true when the user confirmed.
    bool Execute();
    // Full paths, in the dialog's order.
    const std::vector<std::string>& Files() const { return files_; }

    // For tests and benchmarks inside the process: answers every Execute instead of the real
    // dialog (nullopt: cancel). An empty function brings the real dialog back.
    static void SetScriptedAnswer(ScriptedAnswer answer);

private:
    bool ExecuteDialog();

    std::string title_;
    TOpenOptions options_{ofHideReadOnly, ofEnableSizing};
    std::string filter_;
    int filterIndex_ = 1;
    std::string fileName_;
    std::vector<std::string> files_;
};
