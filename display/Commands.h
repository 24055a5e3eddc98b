#pragma once

// Empties both file name tables and the three status lines, hides the panel and "danke".
void ClearResults();
