#pragma once

#include <string>

// Written to a status line, it leaves the line empty and hidden.
inline const std::string ClearMarker = "#";

// Each shows Panel1, replaces the whole text of its line and shows the line; ClearMarker
// empties and hides the line instead.
void ShowSummaryLine(const std::string& text);
void ShowProgressLine(const std::string& text);
void ShowFileListLine(const std::string& text);
