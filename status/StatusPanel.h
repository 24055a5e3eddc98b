#pragma once

#include "system/Text.h"

// Written to a status line, it leaves the line empty and hidden.
inline const sys::Message ClearMarker = sys::Bytes("#");

// Each shows Panel1, replaces the whole text of its line and shows the line; ClearMarker
// empties and hides the line instead.
void ShowSummaryLine(const sys::Message& text);
void ShowProgressLine(const sys::Message& text);
void ShowFileListLine(const sys::Message& text);
