#pragma once

// Empties both file name tables and the three status lines, hides the panel and "danke".
void ClearResults();

// Whether a command is running; clicks on the command buttons then start nothing.
bool CommandRunning();
