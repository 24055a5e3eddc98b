#pragma once

// Shows the file-open dialog and stores the chosen files, as full paths, in entries 1 to
// count of SelectedFiles; count is 0 after a cancel. A choice that the tables cannot hold
// whole (more than MaxFiles files, or a path longer than MaxEntryLength bytes) is refused
// with an input/output error before anything is stored.
void ChooseFiles(int& count);
